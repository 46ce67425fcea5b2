#pragma once

namespace pf {

// How the device is held (the platform's numbering; the interface's landscape orientations are
// the other way round: LandscapeLeft of the device is LandscapeRight of the interface).
enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };
enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The device as the interface sees it: a phone (or a pad, when a host or a test says so), held in
// some orientation. The orientation changes only when a host turns it (the headless host can; the
// desktop stays in portrait); while
// notifications are being generated, each change posts kDeviceOrientationDidChangeNotification
// (no object). Device facts (model, system) are DeviceInfo's.
class Device {
public:
    static Device& currentDevice();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    // For hosts and tests: the kind of device the interface is shown on (a phone unless set).
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    DeviceOrientation orientation() const { return orientation_; }
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
    // Nested: notifications stop when every begin has had its end.
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications()
    {
        if (generating_ > 0)
            --generating_;
    }
    // For hosts: the device turned.
    void setOrientation(DeviceOrientation orientation);

private:
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    int generating_ = 0;
};

// True for the two portrait and the two landscape orientations.
inline bool isPortrait(DeviceOrientation o) { return o == DeviceOrientation::Portrait || o == DeviceOrientation::PortraitUpsideDown; }
inline bool isLandscape(DeviceOrientation o) { return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight; }

} // namespace pf
