#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// Decoded sound ready to be played: interleaved samples in one of SDL's audio formats.
struct SoundBuffer {
    std::string name;          // the file name it was read from ("coin.wav"), for logs and tests
    int frequency = 0;         // samples per second
    std::uint16_t format = 0;  // an SDL_AudioFormat
    int channels = 0;
    std::vector<std::uint8_t> bytes;
};

// Where system sounds go. The real device plays through SDL; the null device records what was
// played, for tests and for machines without sound.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Starts playing and returns at once; the sound goes on in the background.
    virtual void play(const SoundBuffer& sound) = 0;
};

} // namespace pf
