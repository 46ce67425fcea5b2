#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class DispatchQueue;
class Label;
class Timer;
class Window;
}

class ProgressOverlay;

// Told when a progress overlay has gone. Not retained by the overlay.
class ProgressOverlayDelegate {
public:
    virtual ~ProgressOverlayDelegate() = default;
    virtual void hudWasHidden(ProgressOverlay& /*hud*/) { }
};

// What the overlay shows above its label.
enum ProgressOverlayMode : int {
    ProgressOverlayModeIndeterminate = 0,       // a large white spinning wheel
    ProgressOverlayModeDeterminate = 1,         // a pie filling with the progress
    ProgressOverlayModeAnnularDeterminate = 2,  // a ring filling with the progress
    ProgressOverlayModeCustomView = 3,          // the custom view
    ProgressOverlayModeText = 4,                // nothing but the labels
};

// How the overlay comes and goes (besides fading).
enum ProgressOverlayAnimation : int {
    ProgressOverlayAnimationFade = 0,
    ProgressOverlayAnimationZoom = 1,         // shows shrinking from 1.5 times its size, hides shrinking to half
    ProgressOverlayAnimationZoomReversed = 2, // shows growing from half its size, hides growing to 1.5 times
};

// A translucent panel over a view while something is under way: a dark rounded box in the middle
// with an indicator, a label and a multi-line details label, optionally over a dimmed background.
// It is shown and hidden directly (with a grace time before showing and a minimum time on
// screen), or tied to a task it runs on a thread or a queue and hides itself when the task ends.
//
// The overlay lives on the main thread. Its properties may be set from any thread; what a change
// does to the overlay's views is done on the main thread. Make overlays with initWithView (and
// add them to the view) or showHUDAddedTo_animated.
class ProgressOverlay : public pf::View {
public:
    // Space between the stacked indicator, label and details label.
    static constexpr double kPadding = 4;

    using CompletionBlock = std::function<void()>;

    static std::shared_ptr<ProgressOverlay> initWithFrame(const pf::Rect& frame);
    // The view's bounds; the caller adds the overlay to the view.
    static std::shared_ptr<ProgressOverlay> initWithView(const std::shared_ptr<pf::View>& view);
    static std::shared_ptr<ProgressOverlay> initWithWindow(const std::shared_ptr<pf::Window>& window);
    // Use the factories: the overlay observes notifications once it is owned.
    explicit ProgressOverlay(const pf::Rect& frame);
    ~ProgressOverlay() override;

    // ---- Overlays of a view (its direct subviews)
    static std::shared_ptr<ProgressOverlay> showHUDAddedTo_animated(const std::shared_ptr<pf::View>& view, bool animated);
    // Hides the top-most overlay of the view and takes it out; false when there is none.
    static bool hideHUDForView_animated(const std::shared_ptr<pf::View>& view, bool animated);
    static bool hideHUDForView_animated_afterDelay(const std::shared_ptr<pf::View>& view, bool animated, double delay);
    // Hides every overlay of the view and takes them out; answers how many there were.
    static size_t hideAllHUDsForView_animated(const std::shared_ptr<pf::View>& view, bool animated);
    static std::shared_ptr<ProgressOverlay> HUDForView(const std::shared_ptr<pf::View>& view);
    static std::vector<std::shared_ptr<ProgressOverlay>> allHUDsForView(const std::shared_ptr<pf::View>& view);

    // ---- Showing and hiding
    void show(bool animated);
    void hide(bool animated);
    void hide_afterDelay(bool animated, double delay);

    // Runs the target's method with the argument on a thread of its own, showing the overlay
    // meanwhile; the overlay hides when it returns. Target and argument are kept until then.
    template <class T, class A>
    void showWhileExecuting_onTarget_withObject_animated(void (T::*method)(const std::shared_ptr<A>&),
                                                         std::shared_ptr<T> target, std::shared_ptr<A> object,
                                                         bool animated)
    {
        T* receiver = target.get();
        std::function<void()> call = [method, receiver, object] { (receiver->*method)(object); };
        runOnThread(std::move(call), std::move(target), std::move(object), animated);
    }
    // Runs the block on the queue (the global queue when none), showing the overlay meanwhile;
    // the overlay hides when it returns, then the completion runs.
    void showAnimated_whileExecutingBlock(bool animated, std::function<void()> block);
    void showAnimated_whileExecutingBlock_completionBlock(bool animated, std::function<void()> block,
                                                          CompletionBlock completion);
    void showAnimated_whileExecutingBlock_onQueue(bool animated, std::function<void()> block,
                                                  std::shared_ptr<pf::DispatchQueue> queue);
    void showAnimated_whileExecutingBlock_onQueue_completionBlock(bool animated, std::function<void()> block,
                                                                  std::shared_ptr<pf::DispatchQueue> queue,
                                                                  CompletionBlock completion);
    // Kept for callers that place a close button of their own; does nothing.
    void setCloseBtn() { }

    // ---- Properties
    int mode() const { return read(mode_); }
    void setMode(int mode) { write(mode_, mode, "mode"); }
    int animationType() const { return read(animationType_); }
    void setAnimationType(int type) { write(animationType_, type); }
    std::shared_ptr<ProgressOverlayDelegate> delegate() const { return read(delegate_).lock(); }
    void setDelegate(std::weak_ptr<ProgressOverlayDelegate> delegate) { write(delegate_, std::move(delegate)); }
    std::optional<std::string> labelText() const { return read(labelText_); }
    void setLabelText(std::optional<std::string> text) { write(labelText_, std::move(text), "labelText"); }
    std::optional<std::string> detailsLabelText() const { return read(detailsLabelText_); }
    void setDetailsLabelText(std::optional<std::string> text) { write(detailsLabelText_, std::move(text), "detailsLabelText"); }
    double opacity() const { return read(opacity_); }
    void setOpacity(double opacity) { write(opacity_, opacity); }
    std::optional<pf::Color> color() const { return read(color_); }
    void setColor(std::optional<pf::Color> color) { write(color_, color); }
    pf::Font labelFont() const { return read(labelFont_); }
    void setLabelFont(const pf::Font& font) { write(labelFont_, font, "labelFont"); }
    pf::Font detailsLabelFont() const { return read(detailsLabelFont_); }
    void setDetailsLabelFont(const pf::Font& font) { write(detailsLabelFont_, font, "detailsLabelFont"); }
    double xOffset() const { return read(xOffset_); }
    void setXOffset(double offset) { write(xOffset_, offset); }
    double yOffset() const { return read(yOffset_); }
    void setYOffset(double offset) { write(yOffset_, offset); }
    double margin() const { return read(margin_); }
    void setMargin(double margin) { write(margin_, margin); }
    pf::Size minSize() const { return read(minSize_); }
    void setMinSize(pf::Size size) { write(minSize_, size); }
    bool isSquare() const { return read(square_); }
    void setSquare(bool square) { write(square_, square); }
    bool dimBackground() const { return read(dimBackground_); }
    void setDimBackground(bool dim) { write(dimBackground_, dim); }
    double graceTime() const { return read(graceTime_); }
    void setGraceTime(double seconds) { write(graceTime_, seconds); }
    double minShowTime() const { return read(minShowTime_); }
    void setMinShowTime(double seconds) { write(minShowTime_, seconds); }
    std::shared_ptr<pf::Timer> graceTimer() const { return read(graceTimer_); }
    void setGraceTimer(std::shared_ptr<pf::Timer> timer) { write(graceTimer_, std::move(timer)); }
    std::shared_ptr<pf::Timer> minShowTimer() const { return read(minShowTimer_); }
    void setMinShowTimer(std::shared_ptr<pf::Timer> timer) { write(minShowTimer_, std::move(timer)); }
    bool taskInProgress() const { return read(taskInProgress_); }
    void setTaskInProgress(bool inProgress) { write(taskInProgress_, inProgress); }
    bool removeFromSuperViewOnHide() const { return read(removeFromSuperViewOnHide_); }
    void setRemoveFromSuperViewOnHide(bool remove) { write(removeFromSuperViewOnHide_, remove); }
    std::shared_ptr<pf::View> customView() const { return read(customView_); }
    void setCustomView(std::shared_ptr<pf::View> view) { write(customView_, std::move(view), "customView"); }
    std::optional<pf::Date> showStarted() const { return read(showStarted_); }
    void setShowStarted(std::optional<pf::Date> date) { write(showStarted_, date); }
    double progress() const { return read(progress_); }
    void setProgress(double progress) { write(progress_, progress, "progress"); }
    pf::Size size() const { return read(size_); }
    void setSize(pf::Size size) { write(size_, size); }
    CompletionBlock completionBlock() const { return read(completionBlock_); }
    void setCompletionBlock(CompletionBlock block) { write(completionBlock_, std::move(block)); }

    // ---- What the overlay shows
    const std::shared_ptr<pf::View>& indicator() const { return indicator_; }
    const std::shared_ptr<pf::Label>& label() const { return label_; }
    const std::shared_ptr<pf::Label>& detailsLabel() const { return detailsLabel_; }
    bool isFinished() const { return isFinished_; }

    void layoutSubviews() override;
    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;
    void didMoveToSuperview() override;

private:
    std::shared_ptr<ProgressOverlay> self();
    void setupLabels();
    void registerForNotifications();
    void deviceOrientationDidChange(const pf::Notification& notification);
    void setTransformForCurrentOrientation(bool animated);

    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void handleGraceTimer();
    void handleMinShowTimer();
    void done();
    void cleanUp();
    void runOnThread(std::function<void()> call, std::shared_ptr<void> target, std::shared_ptr<void> object, bool animated);
    void updateIndicators();

    // Property changes: the observed ones update the views, on the main thread.
    void propertyDidChange(const char* key);
    void updateUIForKey(const std::string& key);

    template <class T>
    T read(const T& member) const
    {
        std::lock_guard lock(propertyMutex_);
        return member;
    }
    template <class T, class U>
    void write(T& member, U&& value, const char* observedKey = nullptr)
    {
        {
            std::lock_guard lock(propertyMutex_);
            member = std::forward<U>(value);
        }
        if (observedKey)
            propertyDidChange(observedKey);
    }

    mutable std::mutex propertyMutex_;
    int mode_ = ProgressOverlayModeIndeterminate;
    int animationType_ = ProgressOverlayAnimationFade;
    std::weak_ptr<ProgressOverlayDelegate> delegate_;
    std::optional<std::string> labelText_, detailsLabelText_;
    double opacity_ = 0.8;
    std::optional<pf::Color> color_;
    pf::Font labelFont_ = pf::Font::boldSystemFontOfSize(16);
    pf::Font detailsLabelFont_ = pf::Font::boldSystemFontOfSize(12);
    double xOffset_ = 0, yOffset_ = 0;
    double margin_ = 20;
    pf::Size minSize_;
    bool square_ = false;
    bool dimBackground_ = false;
    double graceTime_ = 0, minShowTime_ = 0;
    std::shared_ptr<pf::Timer> graceTimer_, minShowTimer_;
    bool taskInProgress_ = false;
    bool removeFromSuperViewOnHide_ = false;
    std::shared_ptr<pf::View> customView_;
    std::optional<pf::Date> showStarted_;
    double progress_ = 0;
    pf::Size size_;
    CompletionBlock completionBlock_;

    std::shared_ptr<pf::View> indicator_;
    std::shared_ptr<pf::Label> label_, detailsLabel_;
    bool useAnimation_ = false;
    bool isFinished_ = false;
    pf::AffineTransform rotationTransform_;
    std::shared_ptr<void> threadTarget_, threadObject_;
    pf::NotificationCenter::ObserverToken orientationObserver_;
};
