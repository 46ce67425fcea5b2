/*
 * Records sounds instead of playing them. play appends the sound's name; openStream adds a
 * StreamRecord and returns a Stream that holds only that record's index and the device's
 * generation at opening. Every Stream change and every query takes the device's mutex, so streams
 * written on other threads and a test reading the records each see whole changes. clear() empties
 * both lists and advances the generation, so streams opened earlier stop changing anything.
 */
#include "platform/media/NullAudioDevice.h"

namespace pf {

class NullAudioDevice::Stream : public AudioStream {
public:
    Stream(NullAudioDevice& device, std::size_t index, std::uint64_t generation) : device_(device), index_(index), generation_(generation) { }
    ~Stream() override
    {
        // Destroying the stream only marks its record closed; the record stays in streams_ until
        // clear().
        update([](StreamRecord& record) { record.closed = true; });
    }
    void write(const std::uint8_t* bytes, std::size_t length) override
    {
        update([&](StreamRecord& record) { record.bytes.insert(record.bytes.end(), bytes, bytes + length); });
    }
    std::size_t queuedBytes() const override { return 0; }
    void finish() override
    {
        update([](StreamRecord& record) { record.finished = true; });
    }

private:
    // Changes the stream's record under the device's lock (none after the device was cleared).
    template <typename Change> void update(Change change)
    {
        std::lock_guard lock(device_.mutex_);
        // The generation check skips streams opened before the last clear(), whose index may now
        // name a newer stream's record.
        if (device_.generation_ == generation_ && index_ < device_.streams_.size())
            change(device_.streams_[index_]);
    }
    NullAudioDevice& device_;
    std::size_t index_;
    std::uint64_t generation_;
};

void NullAudioDevice::play(const SoundBuffer& sound)
{
    std::lock_guard lock(mutex_);
    played_.push_back(sound.name);
}

std::unique_ptr<AudioStream> NullAudioDevice::openStream(const AudioFormat& format)
{
    // A format with no frequency, channels or frame size is refused with null before any record is
    // made.
    if (format.frequency <= 0 || format.channels <= 0 || format.bytesPerFrame() <= 0)
        return nullptr;
    std::lock_guard lock(mutex_);
    streams_.push_back(StreamRecord { format, {}, false, false });
    // The index is taken under the same lock as the push, so it names this stream's record even
    // while other threads open streams.
    return std::make_unique<Stream>(*this, streams_.size() - 1, generation_);
}

std::vector<std::string> NullAudioDevice::played() const
{
    std::lock_guard lock(mutex_);
    return played_;
}

std::vector<NullAudioDevice::StreamRecord> NullAudioDevice::streams() const
{
    std::lock_guard lock(mutex_);
    return streams_;
}

std::size_t NullAudioDevice::framesWritten() const
{
    std::lock_guard lock(mutex_);
    // Each record counts whole frames only: with 4-byte frames, 10 bytes written count as 2
    // frames.
    std::size_t frames = 0;
    for (const auto& record : streams_)
        frames += record.frames();
    return frames;
}

void NullAudioDevice::clear()
{
    std::lock_guard lock(mutex_);
    played_.clear();
    streams_.clear();
    ++generation_;
}

} // namespace pf
