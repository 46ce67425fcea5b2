#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/media/AudioDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

typedef struct mpg123_handle_struct mpg123_handle;

namespace pf {

class HttpReadStream;
class Timer;

// Plays an MP3 from an http URL while it downloads: pf's HTTP read stream brings the bytes on the
// main run loop, libmpg123 decodes them as they come (gapless: the encoder's delay and padding are
// cut when the file says how long it is) and the PCM goes to a stream of the audio device. It
// decodes ahead of what is played by at most kLookAheadSeconds; further decoding waits until the
// device has played some.
//
// It ends finished when the whole body was decoded, or failed with an Error (domain kErrorDomain,
// or the network's own) for a reply that is not 2xx, a body without an MP3 frame, a body over
// kMaximumBodyBytes (announced or counted), a network error or a device that cannot play the
// format. The completion runs once, later on the main run loop (it may destroy the player); stop()
// and destruction before it runs end it without a completion.
// Main thread only.
class AudioStreamPlayer {
public:
    static constexpr const char* kErrorDomain = "PFAudioStreamPlayerErrorDomain";
    enum ErrorCode : long { BadStatus = 1, NotMP3 = 2, TooLarge = 3, CannotDecode = 4, NoDevice = 5 };
    static constexpr std::size_t kMaximumBodyBytes = 8u << 20;
    static constexpr double kLookAheadSeconds = 2.0;

    enum class Status { Ready, Playing, Finished, Failed, Stopped };
    using Completion = std::function<void(const std::optional<Error>& error)>;

    // Plays on the device (the system sounds' device when null).
    explicit AudioStreamPlayer(URL url, std::shared_ptr<AudioDevice> device = nullptr);
    ~AudioStreamPlayer();
    AudioStreamPlayer(const AudioStreamPlayer&) = delete;
    AudioStreamPlayer& operator=(const AudioStreamPlayer&) = delete;

    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    // Starts the download; does nothing unless Ready.
    void play();
    // Stops the download and the sound (what is queued on the device is dropped).
    void stop();

    Status status() const { return status_; }
    const std::optional<Error>& error() const { return error_; }
    const URL& url() const { return url_; }
    // The format of the PCM, once the first frame was decoded.
    const std::optional<AudioFormat>& format() const { return format_; }
    std::uint64_t framesDecoded() const { return framesDecoded_; }

private:
    void streamEvent(unsigned event);
    bool takeBody();
    void decode();
    void scheduleDecode();
    void fail(Error error);
    Error tooLarge() const;
    void end();
    void complete();

    URL url_;
    std::shared_ptr<AudioDevice> device_;
    std::unique_ptr<AudioStream> output_;
    std::shared_ptr<HttpReadStream> stream_;
    std::shared_ptr<Timer> wait_;
    mpg123_handle* decoder_ = nullptr;
    Completion completion_;
    Status status_ = Status::Ready;
    std::optional<Error> error_;
    std::optional<AudioFormat> format_;
    std::size_t bodyBytes_ = 0;
    std::uint64_t framesDecoded_ = 0;
    bool bodyEnded_ = false;
    bool lengthChecked_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace pf
