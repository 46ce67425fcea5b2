#pragma once

#include "platform/media/AudioDevice.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pf {

// A silent device that remembers the name of every sound played, in order, and every stream
// opened on it: its format, the frames written to it and how it ended. Everything written counts
// as played at once (nothing stays queued).
class NullAudioDevice : public AudioDevice {
public:
    struct StreamRecord {
        AudioFormat format;
        std::vector<std::uint8_t> bytes; // the PCM written, in order
        bool finished = false;           // finish() was called
        bool closed = false;             // the stream was destroyed (stopped, or done after finishing)

        std::size_t frames() const { return format.bytesPerFrame() ? bytes.size() / size_t(format.bytesPerFrame()) : 0; }
    };

    void play(const SoundBuffer& sound) override;
    std::unique_ptr<AudioStream> openStream(const AudioFormat& format) override;
    std::vector<std::string> played() const;
    std::vector<StreamRecord> streams() const;
    // The frames written to the streams so far, all streams together.
    std::size_t framesWritten() const;
    void clear();

private:
    class Stream;
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
    std::vector<StreamRecord> streams_;
    std::uint64_t generation_ = 0; // moves on at clear(), so streams opened before write nowhere
};

} // namespace pf
