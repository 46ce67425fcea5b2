#pragma once

#include "bannerads/BRXDelegateManager.h"
#include "platform/foundation/Error.h"

#include <memory>

class BRXObjectPrivate;
class BRXRequest;
class BRXWebAppViewController;
namespace pf {
class Image;
struct Notification;
class ViewController;
class Window;
}

// A full-screen ad: loaded, then shown once on request (presentFromRootViewController), or shown as
// the application's opening splash with a time-out (loadAndDisplayRequest_usingWindow_initialImage).
// An interstitial is used once; every later load or presentation reports code 6.
class BRXInterstitial : public std::enable_shared_from_this<BRXInterstitial> {
public:
    static std::shared_ptr<BRXInterstitial> init();
    BRXInterstitial() = default;
    virtual ~BRXInterstitial();

    std::shared_ptr<BRXObjectPrivate> privateObject() const;
    std::string adUnitID() const;
    void setAdUnitID(const std::string& adUnitID);
    std::shared_ptr<BRXInterstitialDelegate> delegate() const;
    void setDelegate(std::weak_ptr<BRXInterstitialDelegate> delegate);
    void loadRequest(const std::shared_ptr<BRXRequest>& request);
    bool isReady() const;
    void presentFromRootViewController(const std::shared_ptr<pf::ViewController>& controller);
    void loadAndDisplayRequest_usingWindow_initialImage(const std::shared_ptr<BRXRequest>& request, const std::shared_ptr<pf::Window>& window,
                                                        const std::shared_ptr<pf::Image>& image);
    // The splash's time-out in whole seconds: "applicationTimeout" of the user defaults, else 5
    // (also, with a log line, for a stored value past what an int holds); none when the stored
    // value is 0 or less.
    static std::optional<int> splashTimeoutSeconds();
    void cancel();
    // A page navigation or an "open" action of the ad's page drops the ad (it is no longer the
    // ad that was made ready), except while the engine loads that page (state 5): the page is
    // hidden then, so what it announces is its own load, not a user's doing.
    void webAction(const pf::Notification& notification);
    void sendInterstitialUsageError();
    void sendInterstitialError(const pf::Error& error);

    bool hasBeenUsed() const { return hasBeenUsed_; }
    const std::shared_ptr<BRXRequest>& request() const { return request_; }
    void setRequest(std::shared_ptr<BRXRequest> request) { request_ = std::move(request); }
    const std::shared_ptr<BRXWebAppViewController>& viewController() const { return viewController_; }
    void setViewController(std::shared_ptr<BRXWebAppViewController> controller) { viewController_ = std::move(controller); }

protected:
    void setUp();

private:
    std::shared_ptr<BRXRequest> request_;
    std::shared_ptr<BRXWebAppViewController> viewController_;
    bool hasBeenUsed_ = false;
    std::optional<std::uint64_t> webActionObserverId_;
};
