#include "platform/media/SDLAudioDevice.h"

#include "platform/foundation/Log.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

namespace pf {

namespace {

void ignoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) { }

// While it lives, the sound library's own error lines (nine of them on a machine without a sound
// card, as SDL looks for a device) stay off standard error: open() says what matters in one line.
class QuietSoundLibrary {
public:
    QuietSoundLibrary() { snd_lib_error_set_handler(ignoreSoundLibraryError); }
    ~QuietSoundLibrary() { snd_lib_error_set_handler(nullptr); }
    QuietSoundLibrary(const QuietSoundLibrary&) = delete;
    QuietSoundLibrary& operator=(const QuietSoundLibrary&) = delete;
};

class SDLStream : public AudioStream {
public:
    explicit SDLStream(SDL_AudioDeviceID device) : device_(device) { SDL_PauseAudioDevice(device_, 0); }
    ~SDLStream() override
    {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SDLStream(const SDLStream&) = delete;
    SDLStream& operator=(const SDLStream&) = delete;
    void write(const std::uint8_t* bytes, std::size_t length) override { SDL_QueueAudio(device_, bytes, Uint32(length)); }
    std::size_t queuedBytes() const override { return SDL_GetQueuedAudioSize(device_); }
    void finish() override { }

private:
    SDL_AudioDeviceID device_;
};

} // namespace

std::unique_ptr<AudioStream> SDLAudioDevice::openStream(const AudioFormat& format)
{
    if (!open())
        return nullptr;
    QuietSoundLibrary quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    SDL_AudioSpec wanted {};
    wanted.freq = format.frequency;
    wanted.format = format.format;
    wanted.channels = Uint8(format.channels);
    wanted.samples = 1024;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SDLStream>(device);
}

SDLAudioDevice::~SDLAudioDevice()
{
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SDLAudioDevice::open()
{
    std::lock_guard lock(mutex_);
    if (tried_)
        return device_ != 0;
    tried_ = true;
    QuietSoundLibrary quiet;
    auto soundIsOff = [] {
        logMessage(std::string("Sound is off: no audio device (") + SDL_GetError() + ")");
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return soundIsOff();
    SDL_AudioSpec wanted {};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    SDL_AudioSpec obtained {};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        soundIsOff();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    frequency_ = obtained.freq;
    format_ = obtained.format;
    channels_ = obtained.channels;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLAudioDevice::play(const SoundBuffer& sound)
{
    if (!open())
        return;
    std::lock_guard lock(mutex_);
    SDL_AudioStream* stream = SDL_NewAudioStream(sound.format, Uint8(sound.channels), sound.frequency, format_,
                                                 Uint8(channels_), frequency_);
    if (!stream)
        return;
    std::vector<std::uint8_t> converted;
    if (SDL_AudioStreamPut(stream, sound.bytes.data(), int(sound.bytes.size())) == 0 && SDL_AudioStreamFlush(stream) == 0) {
        converted.resize(size_t(SDL_AudioStreamAvailable(stream)));
        int got = SDL_AudioStreamGet(stream, converted.data(), int(converted.size()));
        converted.resize(got > 0 ? size_t(got) : 0);
    }
    SDL_FreeAudioStream(stream);
    SDL_ClearQueuedAudio(device_);
    if (!converted.empty())
        SDL_QueueAudio(device_, converted.data(), Uint32(converted.size()));
}

} // namespace pf
