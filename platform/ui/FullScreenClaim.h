#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pf {

// Who has put something full screen over the program's own screens: a part of the program that
// covers them (an in-app browser, a dialog, a full-screen ad, a sheet) claims the screen for its
// owner while that is up, and lets go when it has gone. A claim is granted while no other owner
// holds the screen: an owner may stack its own things (a browser over its dialog), but never puts
// one over another owner's, so that nothing comes up over a screen the player is using and takes
// the taps meant for it. Something a part shows by itself (a timed ad) asks first whether the
// screen is held at all, and does not come over anything.
//
// A claim lasts as long as the object claim() returns. View controllers presented with a screen
// owner claim through their presentation (ViewController::setScreenOwner). Main thread only.
class FullScreenClaim {
public:
    // The screen for the owner (not empty) while the returned claim lives; none while another owner
    // holds it.
    static std::shared_ptr<FullScreenClaim> claim(const std::string& owner);
    // Whether any owner holds the screen now.
    static bool isHeld();
    // Whether an owner other than this one holds the screen now.
    static bool isHeldByOtherThan(std::string_view owner);
    // How many claims are held now (of every owner).
    static int count();

    ~FullScreenClaim();
    FullScreenClaim(const FullScreenClaim&) = delete;
    FullScreenClaim& operator=(const FullScreenClaim&) = delete;

    const std::string& owner() const { return owner_; }

private:
    explicit FullScreenClaim(std::string owner);

    std::string owner_;
};

} // namespace pf
