#include "net/http/HttpDataDecompressor.h"

#include <algorithm>
#include <cstdio>

namespace {
// 15 window bits plus 32: a gzip or a zlib header, told apart automatically.
constexpr int kAutoWindowBits = 47;

// The inflated size a whole gzip stream announces in its last four bytes (modulo 2^32), held to 16
// times the input so a forged trailer cannot ask for much up front; 0 when unknown. Only the first
// buffer's size depends on it: the buffer still grows as far as the data really goes.
size_t announcedSize(const pf::Data& data)
{
    if (data.size() < 18 || data[0] != 0x1F || data[1] != 0x8B)
        return 0;
    const std::uint8_t* t = data.data() + data.size() - 4;
    size_t size = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
    // A little over, so the last piece of output does not land exactly on the end.
    return std::min(size, data.size() * 16) + 64;
}
} // namespace

HttpDataDecompressor::~HttpDataDecompressor() { closeStream(); }

std::shared_ptr<HttpDataDecompressor> HttpDataDecompressor::decompressor()
{
    auto decompressor = std::make_shared<HttpDataDecompressor>();
    decompressor->setupStream();
    return decompressor;
}

std::optional<pf::Error> HttpDataDecompressor::setupStream()
{
    if (_streamReady)
        return std::nullopt;
    _zStream = z_stream {};
    int status = inflateInit2(&_zStream, kAutoWindowBits);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    _streamReady = true;
    _streamEnded = false;
    return std::nullopt;
}

std::optional<pf::Error> HttpDataDecompressor::closeStream()
{
    if (!_streamReady)
        return std::nullopt;
    _streamReady = false;
    int status = inflateEnd(&_zStream);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    return std::nullopt;
}

int HttpDataDecompressor::runZlib(int flush) { return inflate(&_zStream, flush); }

std::optional<pf::Data> HttpDataDecompressor::uncompressBytes_length_error(const std::uint8_t* bytes, size_t length, pf::Error* error)
{
    if (length == 0)
        return std::nullopt;
    if (!_streamReady) {
        if (error)
            *error = inflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    return processBytes(bytes, length, error, Z_NO_FLUSH, 1.5);
}

std::optional<pf::Data> HttpDataDecompressor::uncompressData_error(const pf::Data& data, pf::Error* error)
{
    HttpDataDecompressor decompressor;
    if (std::optional<pf::Error> setupError = decompressor.setupStream()) {
        if (error)
            *error = *setupError;
        return std::nullopt;
    }
    std::optional<pf::Data> result;
    if (!data.empty())
        result = decompressor.processBytes(data.data(), data.size(), error, Z_NO_FLUSH, 1.5, announcedSize(data));
    // All of it was given: a stream that has not ended is cut short.
    if (result && !decompressor.streamEnded()) {
        if (error)
            *error = inflateErrorWithCode(Z_BUF_ERROR);
        return std::nullopt;
    }
    return result;
}

bool HttpDataDecompressor::uncompressDataFromFile_toFile_error(const std::string& sourcePath, const std::string& destinationPath, pf::Error* error)
{
    HttpDataDecompressor decompressor;
    if (std::optional<pf::Error> setupError = decompressor.setupStream()) {
        if (error)
            *error = *setupError;
        return false;
    }
    return decompressor.codeFile(sourcePath, destinationPath, error, "Decompression");
}

pf::Error HttpDataDecompressor::inflateErrorWithCode(int code)
{
    char message[64];
    std::snprintf(message, sizeof message, "Decompression of data failed with code %hi", static_cast<short>(code));
    return makeError(message);
}

bool HttpDataDecompressor::finishFile(Output&, pf::Error* error)
{
    // The whole file was read: a stream that has not ended is cut short.
    if (_streamEnded)
        return true;
    if (error)
        *error = inflateErrorWithCode(Z_BUF_ERROR);
    return false;
}
