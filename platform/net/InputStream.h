#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace pf {

// A stream of bytes to read once, from memory or from a file: the body a read stream sends. Its
// operations are virtual so that a stream standing in for another (one that meters or cuts the
// reads, say) can be handed wherever an input stream is taken.
class InputStream {
public:
    enum class Status { NotOpen, Open, AtEnd, Closed, Error };

    static std::shared_ptr<InputStream> inputStreamWithData(Data data);
    static std::shared_ptr<InputStream> inputStreamWithFileAtPath(std::string path);
    virtual ~InputStream();

    // Opens the file (a memory stream always opens). False, with streamError(), when it cannot.
    virtual bool open();
    // Up to `maxLength` bytes into `buffer`: the count, 0 at the end, -1 on an error.
    virtual long read(std::uint8_t* buffer, size_t maxLength);
    virtual bool hasBytesAvailable() const { return status_ == Status::Open; }
    virtual void close();

    virtual Status streamStatus() const { return status_; }
    virtual const std::optional<Error>& streamError() const { return error_; }
    // The number of bytes the stream will give in all, when known (the file's size once open).
    virtual std::optional<std::uint64_t> length() const;

    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

protected:
    InputStream() = default;

private:
    Status status_ = Status::NotOpen;
    std::optional<Error> error_;
    bool fromFile_ = false;
    Data data_;
    size_t offset_ = 0;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::uint64_t fileSize_ = 0;
};

} // namespace pf
