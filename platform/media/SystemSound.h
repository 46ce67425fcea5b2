#pragma once

#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>

namespace pf {

class AudioDevice;

using SystemSoundID = std::uint32_t;

// Short sound effects by id: made from a WAV file, played asynchronously, disposed of.
//
// Status codes (0 is success):
//   kSystemSoundParameterError   -50    no place for the id, or an id that was never made
//   kSystemSoundUnspecifiedError -1500  the URL is not a file URL, or the file is missing or is
//                                        not a WAV file SDL can read (or SDL cannot be loaded)
// Playing an unknown id does nothing. Ids start at 4097 and are never reused in a process.
// kSystemSoundIDVibrate (4095) asks the device to vibrate: there is no vibrator here, so it plays
// nothing and is only counted (vibrationCount), for tests.
//
// Where the sounds go is the current audio device: by default SDL's output (silent when there is
// no sound card); tests and the headless host install a NullAudioDevice that records them. Main
// thread use; the device itself may be called from any thread.
class SystemSound {
public:
    static constexpr int kSystemSoundNoError = 0;
    static constexpr int kSystemSoundParameterError = -50;
    static constexpr int kSystemSoundUnspecifiedError = -1500;

    static constexpr SystemSoundID kSystemSoundIDVibrate = 4095;

    static int createSystemSoundID(const URL& fileURL, SystemSoundID* outID);
    static void playSystemSound(SystemSoundID id);
    static int disposeSystemSoundID(SystemSoundID id);

    // The device sounds are played on; null goes back to the default SDL device.
    static void setAudioDevice(std::shared_ptr<AudioDevice> device);
    static std::shared_ptr<AudioDevice> audioDevice();
    // How many times kSystemSoundIDVibrate was played in this process.
    static int vibrationCount();
};

} // namespace pf
