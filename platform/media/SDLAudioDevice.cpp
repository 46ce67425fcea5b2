#include "platform/media/SDLAudioDevice.h"

#include "platform/foundation/Log.h"
#include "platform/media/SDLLibrary.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace pf {

namespace {

void ignoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) { }

// ALSA's snd_lib_error_set_handler, from the one copy of the library in the process (the one SDL
// loads for its ALSA output), or null when ALSA is not installed.
decltype(&::snd_lib_error_set_handler) soundLibraryErrorHandlerSetter()
{
    static const auto setter = [] {
        void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<decltype(&::snd_lib_error_set_handler)>(::dlsym(library, "snd_lib_error_set_handler")) : nullptr;
    }();
    return setter;
}

// While it lives, the sound library's own error lines (nine of them on a machine without a sound
// card, as SDL looks for a device) stay off standard error: open() says what matters in one line.
class QuietSoundLibrary {
public:
    QuietSoundLibrary()
    {
        if (auto set = soundLibraryErrorHandlerSetter())
            set(ignoreSoundLibraryError);
    }
    ~QuietSoundLibrary()
    {
        if (auto set = soundLibraryErrorHandlerSetter())
            set(nullptr);
    }
    QuietSoundLibrary(const QuietSoundLibrary&) = delete;
    QuietSoundLibrary& operator=(const QuietSoundLibrary&) = delete;
};

// SDL, once open() has found it loaded.
const SDLLibrary& sdl() { return *SDLLibrary::get(); }

class SDLStream : public AudioStream {
public:
    explicit SDLStream(SDL_AudioDeviceID device) : device_(device) { sdl().PauseAudioDevice(device_, 0); }
    ~SDLStream() override
    {
        sdl().CloseAudioDevice(device_);
        sdl().QuitSubSystem(SDL_INIT_AUDIO);
    }
    SDLStream(const SDLStream&) = delete;
    SDLStream& operator=(const SDLStream&) = delete;
    void write(const std::uint8_t* bytes, std::size_t length) override { sdl().QueueAudio(device_, bytes, Uint32(length)); }
    std::size_t queuedBytes() const override { return sdl().GetQueuedAudioSize(device_); }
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
    if (sdl().InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    SDL_AudioSpec wanted {};
    wanted.freq = format.frequency;
    wanted.format = format.format;
    wanted.channels = Uint8(format.channels);
    wanted.samples = 1024;
    SDL_AudioDeviceID device = sdl().OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        sdl().QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SDLStream>(device);
}

SDLAudioDevice::~SDLAudioDevice()
{
    if (device_ != 0) {
        sdl().CloseAudioDevice(device_);
        sdl().QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SDLAudioDevice::open()
{
    std::lock_guard lock(mutex_);
    if (tried_)
        return device_ != 0;
    tried_ = true;
    std::string missing;
    if (!SDLLibrary::get(&missing)) {
        logMessage("Sound is off: the SDL library cannot be loaded (" + missing + ")");
        return false;
    }
    QuietSoundLibrary quiet;
    // Why there is no sound: no sound driver at all, no device for the driver, or the device's own
    // refusal. The library's last error alone can name a detail of a later try (the sample
    // format) when the device was never there.
    auto soundIsOff = [] {
        const char* driver = sdl().GetCurrentAudioDriver();
        if (!driver) {
            logMessage(std::string("Sound is off: no audio device (no sound driver works here: ") + sdl().GetError() + ")");
        } else if (sdl().GetNumAudioDevices(0) <= 0) {
            logMessage(std::string("Sound is off: no audio device (the \"") + driver
                       + "\" sound driver finds no output device: no sound card, or none it may use)");
        } else {
            logMessage(std::string("Sound is off: no audio device (the \"") + driver + "\" sound driver's default output device cannot be opened: "
                       + sdl().GetError() + ")");
        }
        return false;
    };
    if (sdl().InitSubSystem(SDL_INIT_AUDIO) != 0)
        return soundIsOff();
    SDL_AudioSpec wanted {};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    SDL_AudioSpec obtained {};
    device_ = sdl().OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        soundIsOff();
        sdl().QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    frequency_ = obtained.freq;
    format_ = obtained.format;
    channels_ = obtained.channels;
    sdl().PauseAudioDevice(device_, 0);
    return true;
}

void SDLAudioDevice::play(const SoundBuffer& sound)
{
    if (!open())
        return;
    std::lock_guard lock(mutex_);
    SDL_AudioStream* stream = sdl().NewAudioStream(sound.format, Uint8(sound.channels), sound.frequency, format_,
                                                 Uint8(channels_), frequency_);
    if (!stream)
        return;
    std::vector<std::uint8_t> converted;
    if (sdl().AudioStreamPut(stream, sound.bytes.data(), int(sound.bytes.size())) == 0 && sdl().AudioStreamFlush(stream) == 0) {
        converted.resize(size_t(sdl().AudioStreamAvailable(stream)));
        int got = sdl().AudioStreamGet(stream, converted.data(), int(converted.size()));
        converted.resize(got > 0 ? size_t(got) : 0);
    }
    sdl().FreeAudioStream(stream);
    sdl().ClearQueuedAudio(device_);
    if (!converted.empty())
        sdl().QueueAudio(device_, converted.data(), Uint32(converted.size()));
}

} // namespace pf
