#pragma once

#include "platform/ui/Geometry.h"
#include "platform/web/RealTimeAlarm.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>

namespace pf {

class Image;

// The pictures of one WebKit view's page for the pf view that shows it.
//
// The WebKit view is drawn in an off-screen window. On the window's damage a new frame is made at
// the next idle turn (once per turn, however much damage came), and at most every kFrameInterval:
// a page that redraws without pause is copied at the screen's rate, not at every turn the program's
// loop makes. With its background drawn, the
// window holds the page as it is: its pixels are copied. Without (a clear view), it does not: the
// engine, drawing without compositing (as a window to copy needs), lays each update of the page
// over the pixels it kept, so where the update is transparent the pixels from before stay (an
// earlier page's text, an element that moved). The web process then draws the visible page afresh
// on a clear ground (a snapshot), one frame at a time: damage meanwhile asks for another after it.
// Main thread.
class WebKitFrames {
public:
    static constexpr double kFrameInterval = 1.0 / 60;

    // Called with each frame, inside GLib's dispatch.
    using Show = std::function<void(std::shared_ptr<Image> frame)>;

    // `scale` is pixels per point. The window and the view must outlive this.
    WebKitFrames(GtkWidget* window, WebKitWebView* view, double scale, Show show);
    ~WebKitFrames();
    WebKitFrames(const WebKitFrames&) = delete;
    WebKitFrames& operator=(const WebKitFrames&) = delete;

    // The page's size in points: the size of the frames.
    void setSize(Size size) { size_ = size; }
    // Whether the page's own background is drawn (the engine's default), or left transparent.
    void setDrawsBackground(bool draws);

private:
    static gboolean onDamage(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean drawFrame(gpointer data);
    void scheduleFrame();
    void snapshot();
    // Gives the view a copy of the page's pixels (none: nothing to show yet).
    void showFrame(cairo_surface_t* source);

    GtkWidget* window_;
    WebKitWebView* view_;
    double scale_;
    Show show_;
    Size size_ {};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // for a snapshot that ends after this
    guint frameIdle_ = 0;
    // The earliest moment of the next frame, and the wake-up for it when damage comes sooner.
    std::chrono::steady_clock::time_point nextFrame_ {};
    RealTimeAlarm frameAlarm_;
    bool frameAlarmSet_ = false;
    bool drawsBackground_ = true; // the engine's own default
    bool snapshotting_ = false;   // a frame is being drawn afresh
    bool snapshotAgain_ = false;  // and the page changed since it was asked for
};

} // namespace pf
