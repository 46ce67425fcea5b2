#pragma once

#include "platform/media/AudioDevice.h"

#include <mutex>
#include <string>
#include <vector>

namespace pf {

// A silent device that remembers the name of every sound played, in order.
class NullAudioDevice : public AudioDevice {
public:
    void play(const SoundBuffer& sound) override;
    std::vector<std::string> played() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
};

} // namespace pf
