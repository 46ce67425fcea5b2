/*
 * Streams an MP3 over HTTP into a stream of the audio device. play() makes the decoder and opens
 * an HTTP read stream on the main run loop. Each stream event checks the reply, feeds the bytes
 * that arrived to libmpg123 through takeBody, then runs decode. decode pulls frames into the
 * device stream until it holds kLookAheadSeconds of sound, and resumes later on a timer. fail, end
 * and stop share the teardown of stream, timer and output, and the shared alive_ flag lets stream,
 * timer and run-loop callbacks see that the player is gone.
 */
#include "platform/media/AudioStreamPlayer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/SystemSound.h"
#include "platform/net/HttpReadStream.h"

#include <mpg123.h>

#include <cstdlib>
#include <mutex>

// Last: libmpg123's functions are found in the library loaded on their first use.
#include "platform/media/Mpg123Calls.h"

namespace pf {

namespace {

Error playerError(AudioStreamPlayer::ErrorCode code, std::string description)
{
    return Error::make(AudioStreamPlayer::kErrorDomain, code, std::move(description));
}

// A decoder fed by hand that gives signed 16-bit samples at the file's own rate and channels.
mpg123_handle* newDecoder()
{
    static std::once_flag once;
    // The library is set up once per process, before the first handle; call_once keeps concurrent
    // first calls from racing.
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* decoder = mpg123_new(nullptr, &error);
    if (!decoder)
        return nullptr;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // Clearing every output format first lets the loop allow only signed 16-bit mono or stereo, at
    // each rate the library supports, matching AudioFormat::kSigned16.
    bool ok = mpg123_param(decoder, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0) == MPG123_OK && mpg123_format_none(decoder) == MPG123_OK;
    for (size_t i = 0; ok && i < count; ++i)
        ok = mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    // Feed mode: the decoder takes bytes pushed by mpg123_feed instead of reading a file.
    if (!ok || mpg123_open_feed(decoder) != MPG123_OK) {
        mpg123_delete(decoder);
        return nullptr;
    }
    return decoder;
}

} // namespace

AudioStreamPlayer::AudioStreamPlayer(URL url, std::shared_ptr<AudioDevice> device)
    : url_(std::move(url))
    , device_(device ? std::move(device) : SystemSound::audioDevice())
{
}

AudioStreamPlayer::~AudioStreamPlayer()
{
    *alive_ = false;
    // Stopping first drops the device's queue. Then the stream client is cleared, so no later
    // event calls into the destroyed player.
    if (status_ == Status::Playing)
        stop();
    if (stream_) {
        stream_->setClient(0, {});
        stream_->close();
    }
    if (wait_)
        wait_->invalidate();
    output_.reset();
    if (decoder_)
        mpg123_delete(decoder_);
}

void AudioStreamPlayer::play()
{
    if (status_ != Status::Ready)
        return;
    // The status leaves Ready before any failure path, so a second play() returns at once even
    // after a failed start.
    status_ = Status::Playing;
    decoder_ = newDecoder();
    if (!decoder_)
        return fail(playerError(CannotDecode, "The MP3 decoder cannot be made"));
    if (!device_)
        return fail(playerError(NoDevice, "There is no audio device"));
    stream_ = HttpReadStream::streamForHTTPRequest(HttpMessage::request("GET", url_));
    // The weak pointer expires when the player is destroyed, so a late stream event does nothing.
    std::weak_ptr<bool> alive = alive_;
    stream_->setClient(HttpReadStream::HasBytesAvailable | HttpReadStream::ErrorOccurred | HttpReadStream::EndEncountered,
                       [this, alive](HttpReadStream&, HttpReadStream::Event event) {
                           if (alive.lock())
                               streamEvent(event);
                       });
    stream_->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    // A failed open reports the stream's own error when it has one, and BadStatus otherwise.
    if (!stream_->open())
        fail(stream_->streamError().value_or(playerError(BadStatus, "The audio URL cannot be opened: " + url_.absoluteString())));
}

void AudioStreamPlayer::stop()
{
    if (status_ != Status::Playing && status_ != Status::Finished)
        return;
    status_ = Status::Stopped;
    if (stream_)
        stream_->close();
    if (wait_)
        wait_->invalidate();
    output_.reset();
}

void AudioStreamPlayer::streamEvent(unsigned event)
{
    // Events that come after stop, failure or the end are ignored.
    if (status_ != Status::Playing)
        return;
    if (event == HttpReadStream::ErrorOccurred)
        return fail(stream_->streamError().value_or(playerError(BadStatus, "The audio download failed")));
    auto head = stream_->responseHeader();
    // The status is checked before any body byte is read, so the body of a non-2xx reply never
    // reaches the decoder.
    if (head && (head->statusCode() < 200 || head->statusCode() > 299))
        return fail(playerError(BadStatus, "The audio server answered " + std::to_string(head->statusCode()) + " for " + url_.absoluteString()));
    if (head && !lengthChecked_) {
        lengthChecked_ = true;
        auto length = head->headerField("Content-Length");
        // A header over 20 characters is skipped and left to the counted cap in takeBody. A header
        // that is not a number reads as 0 and passes. "9000000" exceeds 8388608 and fails here.
        if (length && length->size() <= 20 && std::strtoull(length->c_str(), nullptr, 10) > kMaximumBodyBytes)
            return fail(tooLarge());
    }
    if (!takeBody())
        return;
    // The end is marked only after the last bytes were read, so decode sees them before it ends
    // the player.
    if (event == HttpReadStream::EndEncountered)
        bodyEnded_ = true;
    decode();
}

// Feeds every body byte that arrived to the decoder; false (failed) over the size cap.
bool AudioStreamPlayer::takeBody()
{
    std::uint8_t buffer[16384];
    for (;;) {
        long n = stream_->read(buffer, sizeof buffer);
        if (n <= 0)
            return true;
        bodyBytes_ += size_t(n);
        // The cap is 8u << 20 = 8388608 bytes, counted across every read.
        if (bodyBytes_ > kMaximumBodyBytes) {
            fail(tooLarge());
            return false;
        }
        if (mpg123_feed(decoder_, buffer, size_t(n)) != MPG123_OK) {
            fail(playerError(CannotDecode, std::string("The MP3 decoder refused the bytes: ") + mpg123_strerror(decoder_)));
            return false;
        }
    }
}

Error AudioStreamPlayer::tooLarge() const
{
    return playerError(TooLarge, "The audio at " + url_.absoluteString() + " is larger than " + std::to_string(kMaximumBodyBytes) + " bytes");
}

void AudioStreamPlayer::decode()
{
    int result = MPG123_NEED_MORE;
    for (;;) {
        // At 44100 Hz stereo, 2.0 × 44100 = 88200 frames × 4 bytes = 352800 queued bytes pause
        // decoding until the timer.
        if (output_ && format_
            && output_->queuedBytes() >= size_t(kLookAheadSeconds * format_->frequency) * size_t(format_->bytesPerFrame()))
            return scheduleDecode();
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        result = mpg123_decode_frame(decoder_, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(decoder_, &rate, &channels, &encoding);
            AudioFormat format { int(rate), AudioFormat::kSigned16, channels };
            // The same format keeps the open output. A different one replaces it, and destroying
            // the old stream drops what it still had queued.
            if (output_ && format_ && *format_ == format)
                continue;
            format_ = format;
            output_ = device_->openStream(format);
            if (!output_)
                return fail(playerError(NoDevice, "The audio device cannot play " + std::to_string(rate) + " Hz with "
                                                      + std::to_string(channels) + " channels"));
            continue;
        }
        if (result == MPG123_OK || result == MPG123_DONE) {
            if (bytes > 0 && output_) {
                output_->write(audio, bytes);
                // Counts PCM frames, not MP3 frames: bytes divided by channels × 2.
                framesDecoded_ += bytes / size_t(format_->bytesPerFrame());
            }
            if (result == MPG123_DONE)
                break;
            continue;
        }
        // Every fed byte is decoded; the next stream event brings more.
        if (result == MPG123_NEED_MORE)
            break;
        if (result == MPG123_ERR)
            return fail(framesDecoded_ == 0 ? playerError(NotMP3, "The audio at " + url_.absoluteString() + " is not an MP3")
                                            : playerError(CannotDecode, std::string("The MP3 cannot be decoded: ") + mpg123_strerror(decoder_)));
        // A message of the decoder (a new ID3 tag, for one): go on.
    }
    // The early return at the look-ahead skips this check, so a body that has already ended
    // finishes on a later timer-driven decode.
    if (bodyEnded_)
        end();
}

void AudioStreamPlayer::scheduleDecode()
{
    // Only one pending wait at a time.
    if (wait_ && wait_->isValid())
        return;
    std::weak_ptr<bool> alive = alive_;
    // Decoding resumes after kLookAheadSeconds / 4 = 0.5 s, once the device has played part of its
    // queue.
    wait_ = Timer::scheduledTimerWithTimeInterval(kLookAheadSeconds / 4, false, [this, alive](Timer&) {
        if (alive.lock() && status_ == Status::Playing)
            decode();
    });
}

void AudioStreamPlayer::end()
{
    if (framesDecoded_ == 0)
        return fail(playerError(NotMP3, "The audio at " + url_.absoluteString() + " holds no MP3 frame"));
    status_ = Status::Finished;
    stream_->close();
    output_->finish(); // what is queued plays on while the player lives
    complete();
}

void AudioStreamPlayer::fail(Error error)
{
    status_ = Status::Failed;
    error_ = error;
    if (stream_)
        stream_->close();
    if (wait_)
        wait_->invalidate();
    output_.reset();
    complete();
}

// The completion runs from the run loop, not from inside the read stream's callback, so it may
// destroy the player.
void AudioStreamPlayer::complete()
{
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().perform([this, alive] {
        if (alive.lock() && completion_) {
            auto completion = completion_;
            // The copy keeps the function alive while it runs, even if it destroys the player and
            // with it completion_.
            completion(error_);
        }
    });
}

} // namespace pf
