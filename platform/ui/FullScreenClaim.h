#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pf {

class View;

// Who has put something full screen over the program's own screens: a part of the program that
// covers them (an in-app browser, a dialog, a full-screen ad, a sheet) claims the screen for its
// owner while that is up, and lets go when it has gone. A claim is granted while no other owner
// holds the screen: an owner may stack its own things (a browser over its dialog), but never puts
// one over another owner's, so that nothing comes up over a screen the player is using and takes
// the taps meant for it. Something a part shows by itself (a timed ad) asks first whether the
// screen is held at all, and does not come over anything.
//
// A claim holds the screen while the object claim() returns lives and the view it names is in a
// window: a claim can never outlast what it stands for on the screen, even when its owner never
// takes it down (a dialog left behind when its window went). View controllers presented with a
// screen owner claim through their presentation (ViewController::setScreenOwner). What a claim
// shows is a screen coming up over the others (Application::screenDidComeUp): it takes no tap the
// player aimed at what was there. Main thread only.
class FullScreenClaim {
public:
    // The screen for the owner (not empty) while the returned claim lives and the view is in a
    // window (the view is not kept; it may enter its window after the call); none while another
    // owner holds the screen.
    static std::shared_ptr<FullScreenClaim> claim(const std::string& owner, const std::shared_ptr<View>& shown);
    // Whether any owner holds the screen now.
    static bool isHeld();
    // Whether an owner other than this one holds the screen now.
    static bool isHeldByOtherThan(std::string_view owner);
    // How many claims hold the screen now (of every owner).
    static int count();
    // Runs the block once no owner holds the screen: at once when none does and no block waits,
    // else on the main run loop within kFreeCheckInterval seconds of the last claim's end, blocks
    // in the order given. Something the program shows by itself (its own alert) waits so for the
    // screens of the parts over it. The block holds what it shows weakly: it may run after that
    // has gone.
    static constexpr double kFreeCheckInterval = 0.1;
    static void performWhenScreenIsFree(std::function<void()> block);

    ~FullScreenClaim();
    FullScreenClaim(const FullScreenClaim&) = delete;
    FullScreenClaim& operator=(const FullScreenClaim&) = delete;

    const std::string& owner() const { return owner_; }
    // Whether it holds the screen now: its view is in a window.
    bool isInForce() const;

private:
    FullScreenClaim(std::string owner, std::weak_ptr<View> shown);

    std::string owner_;
    std::weak_ptr<View> shown_;
};

} // namespace pf
