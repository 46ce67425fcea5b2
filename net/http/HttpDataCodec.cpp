/*
 * Drives the codec's zlib stream over bytes held in memory or in files. runStream feeds input in
 * slices zlib can count and asks an Output for room before each step. MemoryOutput collects
 * everything in a growing buffer for processBytes. FileOutput fills a fixed buffer of
 * kFileChunkSize and writes it to a descriptor whenever it is full, for codeFile. codeFile reads
 * the source in chunks, passes each through runStream, then calls finishFile, writes out the
 * buffered tail and closes the stream. Failures become errors in the codec's domain, with the
 * POSIX cause attached where there is one.
 */
#include "net/http/HttpDataCodec.h"

#include "platform/foundation/CLocale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
// Output room for inputs too small for their own proportion: enough for a gzip header and trailer.
constexpr size_t kMinimumRoom = 1024;

pf::Error posixError(int code)
{
    // Wraps an errno value in a POSIX-domain error carrying the system's text for that value.
    return pf::Error::make(pf::kPOSIXErrorDomain, code, pf::systemErrorText(code));
}

std::string format(const char* pattern, const std::string& a, const std::string& b = {})
{
    std::string out;
    const char* p = pattern;
    bool first = true;
    // The first "%@" takes `a` and every later one takes `b`; the rest is copied. For example, "x
    // %@ y %@" with a="s" and b="d" gives "x s y d".
    while (const char* mark = std::strstr(p, "%@")) {
        out.append(p, size_t(mark - p));
        out += first ? a : b;
        first = false;
        p = mark + 2;
    }
    out += p;
    return out;
}

// Reads until the buffer is full or the file ends; -1 on a read error.
ssize_t readFully(int fd, std::uint8_t* buffer, size_t size)
{
    size_t total = 0;
    while (total < size) {
        ssize_t n = ::read(fd, buffer + total, size - total);
        if (n < 0) {
            // Reads cut short by a signal are retried. A count below `size` is returned only at
            // end of file.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += size_t(n);
    }
    return ssize_t(total);
}

bool writeFully(int fd, const std::uint8_t* bytes, size_t size)
{
    // Partial writes and signal interruptions are retried until every byte is out. On any other
    // failure it returns false with errno left set.
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Owns a descriptor and closes it when it leaves scope. A negative value, as returned by a failed
// open, is never closed. Copying is disabled so no descriptor is closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) { }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
} // namespace

class HttpDataCodec::Output {
public:
    virtual ~Output() = default;
    // Room for the next output; false (with the error) when none can be had.
    virtual bool room(std::uint8_t*& bytes, size_t& size, pf::Error* error) = 0;
    // Reports how many of the bytes just offered were filled.
    virtual void wrote(size_t count) = 0;
};

// Output gathered in one growing buffer.
class HttpDataCodec::MemoryOutput : public Output {
public:
    MemoryOutput(size_t initial, size_t growth) : data_(initial), growth_(growth) { }
    bool room(std::uint8_t*& bytes, size_t& size, pf::Error*) override
    {
        // The buffer grows by growth_ only once it is completely full, so room always offers at
        // least one byte.
        if (produced_ == data_.size())
            data_.resize(data_.size() + growth_);
        bytes = data_.data() + produced_;
        size = data_.size() - produced_;
        return true;
    }
    void wrote(size_t count) override { produced_ += count; }
    pf::Data take()
    {
        // Trims the unused tail, so the result holds exactly the produced bytes.
        data_.resize(produced_);
        return std::move(data_);
    }

private:
    pf::Data data_;
    size_t growth_;
    size_t produced_ = 0;
};

// Output written to a file through a fixed buffer.
class HttpDataCodec::FileOutput : public Output {
public:
    FileOutput(int fd, std::string message) : fd_(fd), buffer_(kFileChunkSize), message_(std::move(message)) { }
    bool room(std::uint8_t*& bytes, size_t& size, pf::Error* error) override
    {
        // A full buffer is written out before more room is offered. If that write fails, zlib is
        // never stepped again.
        if (used_ == buffer_.size() && !flush(error))
            return false;
        bytes = buffer_.data() + used_;
        size = buffer_.size() - used_;
        return true;
    }
    void wrote(size_t count) override { used_ += count; }
    bool flush(pf::Error* error)
    {
        // Writes the buffered bytes and empties the buffer. On failure the error carries message_,
        // with the POSIX cause stored under the underlying-error key as a domain/code/userInfo
        // dictionary.
        if (!writeFully(fd_, buffer_.data(), used_)) {
            if (error) {
                pf::Error underlying = posixError(errno);
                *error = makeError(message_);
                error->userInfo.mutableDictionary().set(pf::Error::kUnderlyingErrorKey,
                    pf::Value::makeDictionary({ { "domain", underlying.domain }, { "code", underlying.code }, { "userInfo", underlying.userInfo } }));
            }
            return false;
        }
        used_ = 0;
        return true;
    }

private:
    int fd_;
    pf::Data buffer_;
    size_t used_ = 0;
    std::string message_;
};

pf::Error HttpDataCodec::makeError(std::string message) { return pf::Error::make(kErrorDomain, kCompressionErrorCode, std::move(message)); }

bool HttpDataCodec::runStream(const std::uint8_t* bytes, size_t length, int flush, Output& output, pf::Error* error)
{
    _zStream.next_in = const_cast<Bytef*>(bytes);
    // zlib counts input in 32 bits: longer inputs go in slices.
    size_t remaining = length;
    auto feed = [&] {
        uInt slice = uInt(std::min<size_t>(remaining, 1u << 30));
        _zStream.avail_in = slice;
        remaining -= slice;
    };
    feed();
    // A starting avail_out of 0 makes the loop run at least once, even for empty input.
    _zStream.avail_out = 0;
    // The loop goes on while the last step filled all of its output room (more output may be
    // pending), while the current slice has input left, or while further slices remain.
    while (_zStream.avail_out == 0 || _zStream.avail_in > 0 || remaining > 0) {
        if (_zStream.avail_in == 0 && remaining > 0)
            feed();
        std::uint8_t* room;
        size_t size;
        if (!output.room(room, size, error))
            return false;
        // Room is clamped to 2^30 for the same 32-bit count as the input.
        size = std::min<size_t>(size, 1u << 30);
        _zStream.next_out = room;
        _zStream.avail_out = uInt(size);
        // The final chunk is only final once all of it is in.
        int status = runZlib(remaining > 0 && flush == Z_FINISH ? Z_NO_FLUSH : flush);
        // The bytes used are the room offered minus what zlib left unused.
        output.wrote(size - _zStream.avail_out);
        if (status == Z_STREAM_END) {
            _streamEnded = true;
            break;
        }
        // No progress possible: all input is in and the stream wants more.
        if (status == Z_BUF_ERROR && _zStream.avail_in == 0 && remaining == 0)
            break;
        if (status != Z_OK) {
            if (error)
                *error = errorWithCode(status);
            return false;
        }
    }
    return true;
}

std::optional<pf::Data> HttpDataCodec::processBytes(const std::uint8_t* bytes, size_t length, pf::Error* error, int flush, double roomFactor, size_t expectedSize)
{
    // The initial room is expectedSize when given, otherwise length × roomFactor, and never less
    // than kMinimumRoom. Growth is half the input, but at least kMinimumRoom. For example, 10000
    // bytes at factor 0.25 start at 2500 and grow by 5000.
    size_t initial = std::max(expectedSize != 0 ? expectedSize : size_t(double(length) * roomFactor), kMinimumRoom);
    MemoryOutput output(initial, std::max(length / 2, kMinimumRoom));
    if (!runStream(bytes, length, flush, output, error))
        return std::nullopt;
    return output.take();
}

bool HttpDataCodec::codeFile(const std::string& source, const std::string& destination, pf::Error* error, const char* action)
{
    std::string prefix = std::string(action) + " of %@ failed";
    auto fail = [&](std::string message, int underlyingCode = 0) {
        if (error) {
            *error = makeError(std::move(message));
            if (underlyingCode != 0) {
                pf::Error underlying = posixError(underlyingCode);
                error->userInfo.mutableDictionary().set(pf::Error::kUnderlyingErrorKey,
                    pf::Value::makeDictionary({ { "domain", underlying.domain }, { "code", underlying.code }, { "userInfo", underlying.userInfo } }));
            }
        }
        return false;
    };
    std::string createMessage = format((prefix + " because we were to create a file at %@").c_str(), source, destination);
    // Creating the destination empties it: never when it is the source itself.
    struct stat sourceInfo {}, destinationInfo {};
    // Source and destination count as the same file when device and inode match. Catching this
    // before the open below stops the source being truncated to nothing.
    bool sourceExists = ::stat(source.c_str(), &sourceInfo) == 0;
    if (sourceExists && ::stat(destination.c_str(), &destinationInfo) == 0 && sourceInfo.st_dev == destinationInfo.st_dev
        && sourceInfo.st_ino == destinationInfo.st_ino)
        return fail(createMessage);
    // The destination is created, or truncated, with mode 0644.
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0)
        return fail(createMessage);
    if (!sourceExists)
        return fail(format((prefix + " the file does not exist").c_str(), source));

    std::string readMessage = format((prefix + " because we were unable to read from the source data file").c_str(), source);
    // The destination's place in this message is "&@", not filled in.
    std::string writeMessage = format((prefix + " because we were unable to write to the destination data file at &@").c_str(), source);
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return fail(readMessage, errno);
    FileOutput output(out.get(), writeMessage);
    std::vector<std::uint8_t> chunk(kFileChunkSize);
    // Chunks are read only while the stream is ready. Every failure path calls closeStream before
    // returning.
    while (_streamReady) {
        ssize_t n = readFully(in.get(), chunk.data(), chunk.size());
        if (n < 0) {
            int code = errno;
            closeStream();
            return fail(readMessage, code);
        }
        if (n == 0)
            break;
        // A short read means end of file, so flushForFileChunk is told this chunk is the last.
        if (!runStream(chunk.data(), size_t(n), flushForFileChunk(size_t(n) < kFileChunkSize), output, error)) {
            closeStream();
            return false;
        }
    }
    // finishFile ends the stream into the same output, and the final flush writes whatever is
    // still buffered.
    if (!finishFile(output, error) || !output.flush(error)) {
        closeStream();
        return false;
    }
    // closeStream can report an error of its own, and that error becomes the result.
    if (std::optional<pf::Error> closeError = closeStream()) {
        if (error)
            *error = *closeError;
        return false;
    }
    return true;
}
