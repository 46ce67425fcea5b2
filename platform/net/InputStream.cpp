/*
 * Reads bytes once, either from a Data held in memory or from a file opened by open(), moving
 * through NotOpen and Open to AtEnd, and then to Closed or Error. The factories build a private
 * subclass because the constructor is protected. open() must come before read(), which answers 0
 * once at the end and -1 after a failure. close() keeps an Error status, so the error stays
 * readable.
 */
#include "platform/net/InputStream.h"

#include "platform/net/NetErrors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pf {

namespace {

// An empty subclass, so that make_shared can reach the protected constructor.
struct MadeInputStream : InputStream { };

} // namespace

std::shared_ptr<InputStream> InputStream::inputStreamWithData(Data data)
{
    auto stream = std::make_shared<MadeInputStream>();
    stream->data_ = std::move(data);
    return stream;
}

std::shared_ptr<InputStream> InputStream::inputStreamWithFileAtPath(std::string path)
{
    auto stream = std::make_shared<MadeInputStream>();
    stream->fromFile_ = true;
    stream->path_ = std::move(path);
    return stream;
}

InputStream::~InputStream()
{
    // Qualified, so the destructor runs this class's close even when a subclass overrides it.
    InputStream::close();
}

bool InputStream::open()
{
    // Opening again only reports whether the stream is still readable; a closed or failed stream
    // stays as it is.
    if (status_ != Status::NotOpen)
        return status_ == Status::Open || status_ == Status::AtEnd;
    if (fromFile_) {
        // The "e" mode flag asks the C library for close-on-exec where it supports it.
        file_ = std::fopen(path_.c_str(), "rbe");
        struct stat info {};
        if (!file_ || fstat(fileno(file_), &info) != 0) {
            error_ = makePOSIXError(errno);
            status_ = Status::Error;
            return false;
        }
        fileSize_ = std::uint64_t(info.st_size);
    }
    status_ = Status::Open;
    return true;
}

long InputStream::read(std::uint8_t* buffer, size_t maxLength)
{
    if (status_ == Status::AtEnd)
        return 0;
    if (status_ != Status::Open)
        return -1;
    size_t n = 0;
    if (fromFile_) {
        n = std::fread(buffer, 1, maxLength, file_);
        // A short read with no error means end of file, which is handled below.
        if (n == 0 && std::ferror(file_)) {
            error_ = makePOSIXError(EIO);
            status_ = Status::Error;
            return -1;
        }
    } else {
        // Copies what is left, at most maxLength: with 10 bytes held and offset_ at 8, a read of 4
        // copies 2.
        n = std::min(maxLength, data_.size() - offset_);
        std::memcpy(buffer, data_.data() + offset_, n);
        offset_ += n;
    }
    // Only an empty result from a non-empty request marks the end, so read(buffer, 0) never ends
    // the stream.
    if (n == 0 && maxLength > 0)
        status_ = Status::AtEnd;
    return long(n);
}

void InputStream::close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (status_ != Status::Error)
        status_ = Status::Closed;
}

std::optional<std::uint64_t> InputStream::length() const
{
    if (!fromFile_)
        return data_.size();
    // Before open, the size comes from stat on the path; after open, it is the size taken when the
    // file was opened.
    if (status_ == Status::NotOpen) {
        struct stat info {};
        if (stat(path_.c_str(), &info) != 0)
            return std::nullopt;
        return std::uint64_t(info.st_size);
    }
    return fileSize_;
}

} // namespace pf
