#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The format of a stream of PCM: interleaved samples.
struct AudioFormat {
    static constexpr std::uint16_t kSigned16 = 0x8010; // SDL's AUDIO_S16LSB (this machine's order)

    int frequency = 0;
    std::uint16_t format = kSigned16; // an SDL_AudioFormat
    int channels = 0;

    int bytesPerFrame() const { return channels * int((format & 0xFF) / 8); }
    friend bool operator==(const AudioFormat& a, const AudioFormat& b)
    {
        return a.frequency == b.frequency && a.format == b.format && a.channels == b.channels;
    }
};

// PCM fed to the device as it comes (a streamed sound): it plays what it was given, in order,
// until it is destroyed. Its feeder uses it on one thread; the device plays it on its own.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Queues whole frames of the stream's format to be played after what is queued.
    virtual void write(const std::uint8_t* bytes, std::size_t length) = 0;
    // The bytes queued and not played yet: the feeder keeps this bounded.
    virtual std::size_t queuedBytes() const = 0;
    // No more frames come: what is queued plays to its end.
    virtual void finish() = 0;
};

// Where system sounds go. The real device plays through SDL; the null device records what was
// played, for tests and for machines without sound.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Starts playing and returns at once; the sound goes on in the background.
    virtual void play(const SoundBuffer& sound) = 0;
    // A new stream of PCM in the format, playing beside the sounds; destroying it stops it. Null
    // when the device cannot play the format.
    virtual std::unique_ptr<AudioStream> openStream(const AudioFormat& format) = 0;
};

} // namespace pf
