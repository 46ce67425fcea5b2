#include "platform/media/NullAudioDevice.h"

namespace pf {

void NullAudioDevice::play(const SoundBuffer& sound)
{
    std::lock_guard lock(mutex_);
    played_.push_back(sound.name);
}

std::vector<std::string> NullAudioDevice::played() const
{
    std::lock_guard lock(mutex_);
    return played_;
}

void NullAudioDevice::clear()
{
    std::lock_guard lock(mutex_);
    played_.clear();
}

} // namespace pf
