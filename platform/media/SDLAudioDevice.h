#pragma once

#include "platform/media/AudioDevice.h"

#include <cstdint>
#include <mutex>

namespace pf {

// Plays through SDL's default output device, opened on first use. A new sound replaces the one
// still playing (system sounds are short effects; the latest tap is the one to hear). When no
// device can be opened (no sound card, no audio server) it stays silent and says so in one log
// line ("Sound is off: no audio device (...)"), with the sound library's own complaints kept off
// standard error: sounds are never a reason to fail.
class SDLAudioDevice : public AudioDevice {
public:
    SDLAudioDevice() = default;
    ~SDLAudioDevice() override;
    SDLAudioDevice(const SDLAudioDevice&) = delete;
    SDLAudioDevice& operator=(const SDLAudioDevice&) = delete;

    void play(const SoundBuffer& sound) override;
    // A device of its own per stream (SDL converts to what the output takes); null when there is
    // no output.
    std::unique_ptr<AudioStream> openStream(const AudioFormat& format) override;
    // Opens the device if not tried yet; false when there is none (then play() does nothing).
    bool open();

private:
    std::mutex mutex_;
    bool tried_ = false;
    std::uint32_t device_ = 0; // an SDL_AudioDeviceID, 0 when none is open
    int frequency_ = 0;
    std::uint16_t format_ = 0;
    int channels_ = 0;
};

} // namespace pf
