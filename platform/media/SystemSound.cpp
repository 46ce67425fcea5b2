/*
 * Keeps loaded WAV sounds in a process-wide registry by id and plays them on the current audio
 * device. createSystemSoundID decodes the file with SDL into a SoundBuffer and stores it under a
 * fresh id. playSystemSound copies the shared buffer out under the registry lock and plays it
 * after the lock is released, so disposing of the id meanwhile leaves that buffer alive. The
 * device is an SDLAudioDevice made on first use unless setAudioDevice installed another.
 */
#include "platform/media/SystemSound.h"

#include "platform/media/AudioDevice.h"
#include "platform/media/SDLAudioDevice.h"
#include "platform/media/SDLLibrary.h"

#include <atomic>
#include <map>
#include <mutex>

namespace pf {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<SystemSoundID, std::shared_ptr<const SoundBuffer>> sounds;
    // Ids count up from here and never repeat within a process; the vibrate id 4095 lies below
    // this range.
    SystemSoundID nextID = 4097;
    std::shared_ptr<AudioDevice> device;
};

Registry& registry()
{
    static Registry* r = new Registry; // lives until exit: sounds may play while statics go away
    return *r;
}

std::shared_ptr<SoundBuffer> loadWAV(const std::string& path)
{
    const SDLLibrary* sdl = SDLLibrary::get();
    if (!sdl)
        return nullptr;
    SDL_AudioSpec spec {};
    Uint8* bytes = nullptr;
    Uint32 length = 0;
    // The 1 hands the file handle to LoadWAV_RW, which closes it when done.
    if (!sdl->LoadWAV_RW(sdl->RWFromFile(path.c_str(), "rb"), 1, &spec, &bytes, &length))
        return nullptr;
    auto sound = std::make_shared<SoundBuffer>();
    auto slash = path.find_last_of('/');
    // The name is the last path component: /a/b/tap.wav gives tap.wav.
    sound->name = slash == std::string::npos ? path : path.substr(slash + 1);
    sound->frequency = spec.freq;
    sound->format = spec.format;
    sound->channels = spec.channels;
    sound->bytes.assign(bytes, bytes + length);
    // The PCM was copied into the buffer, so SDL's own copy is freed at once.
    sdl->FreeWAV(bytes);
    return sound;
}

} // namespace

int SystemSound::createSystemSoundID(const URL& fileURL, SystemSoundID* outID)
{
    if (!outID)
        return kSystemSoundParameterError;
    if (!fileURL.isFileURL())
        return kSystemSoundUnspecifiedError;
    auto sound = loadWAV(fileURL.path());
    if (!sound)
        return kSystemSoundUnspecifiedError;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    *outID = r.nextID++;
    r.sounds[*outID] = std::move(sound);
    return kSystemSoundNoError;
}

namespace {
std::atomic<int> vibrations { 0 };
} // namespace

int SystemSound::vibrationCount() { return vibrations.load(); }

void SystemSound::playSystemSound(SystemSoundID id)
{
    if (id == kSystemSoundIDVibrate) {
        ++vibrations; // silently: no vibrator, and no sound in its place
        return;
    }
    std::shared_ptr<const SoundBuffer> sound;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.sounds.find(id);
        if (it == r.sounds.end())
            return;
        sound = it->second;
    }
    // Called after the registry lock is released: audioDevice() takes that same lock, and a
    // std::mutex cannot be taken twice by one thread.
    audioDevice()->play(*sound);
}

int SystemSound::disposeSystemSoundID(SystemSoundID id)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // erase returns how many entries it removed, 0 for an unknown or already disposed id.
    return r.sounds.erase(id) ? kSystemSoundNoError : kSystemSoundParameterError;
}

void SystemSound::setAudioDevice(std::shared_ptr<AudioDevice> device)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.device = std::move(device);
}

std::shared_ptr<AudioDevice> SystemSound::audioDevice()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // After setAudioDevice(nullptr), the next call makes a new SDLAudioDevice.
    if (!r.device)
        r.device = std::make_shared<SDLAudioDevice>();
    return r.device;
}

} // namespace pf
