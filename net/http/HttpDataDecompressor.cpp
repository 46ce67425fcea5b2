#include "net/http/HttpDataDecompressor.h"

#include <cstdio>

namespace {
// 15 window bits plus 32: a gzip or a zlib header, told apart automatically.
constexpr int kAutoWindowBits = 47;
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
    std::optional<pf::Data> result = decompressor.uncompressBytes_length_error(data.data(), data.size(), error);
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
