/*
 * Drives zlib's deflate with a gzip wrapper. setupStream opens the stream,
 * compressBytes_length_error_shouldFinish or codeFile push input through runZlib until a finishing
 * call ends it, and closeStream releases it; the destructor also calls closeStream. The static
 * helpers each use a short-lived compressor for one whole input.
 */
#include "net/http/HttpDataCompressor.h"

#include <cstdio>

namespace {
// 15 window bits plus 16 for the gzip wrapper.
constexpr int kGzipWindowBits = 31;
// zlib's default memory level for deflateInit2.
constexpr int kMemoryLevel = 8;
} // namespace

HttpDataCompressor::~HttpDataCompressor() { closeStream(); }

std::shared_ptr<HttpDataCompressor> HttpDataCompressor::compressor()
{
    auto compressor = std::make_shared<HttpDataCompressor>();
    compressor->setupStream();
    return compressor;
}

std::optional<pf::Error> HttpDataCompressor::setupStream()
{
    if (_streamReady)
        return std::nullopt;
    // A freshly zeroed stream gives deflateInit2 null allocators, so zlib uses its own.
    _zStream = z_stream {};
    int status = deflateInit2(&_zStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    if (status != Z_OK)
        return deflateErrorWithCode(status);
    _streamReady = true;
    _streamEnded = false;
    return std::nullopt;
}

std::optional<pf::Error> HttpDataCompressor::closeStream()
{
    if (!_streamReady)
        return std::nullopt;
    // Cleared before deflateEnd, so even when ending fails the destructor does not end the stream
    // a second time.
    _streamReady = false;
    int status = deflateEnd(&_zStream);
    if (status != Z_OK)
        return deflateErrorWithCode(status);
    return std::nullopt;
}

int HttpDataCompressor::runZlib(int flush) { return deflate(&_zStream, flush); }

std::optional<pf::Data> HttpDataCompressor::compressBytes_length_error_shouldFinish(const std::uint8_t* bytes, size_t length, pf::Error* error, bool shouldFinish)
{
    // Empty input does nothing unless it must finish a stream that has not yet ended; an empty
    // finishing call still runs Z_FINISH to close the gzip stream.
    if (length == 0 && !(shouldFinish && !_streamEnded))
        return std::nullopt;
    if (!_streamReady) {
        if (error)
            *error = deflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    // Output room starts at half the input: 1000 input bytes get a 500-byte first buffer, which
    // grows as needed.
    return processBytes(bytes, length, error, shouldFinish ? Z_FINISH : Z_NO_FLUSH, 0.5);
}

std::optional<pf::Data> HttpDataCompressor::compressData_error(const pf::Data& data, pf::Error* error)
{
    HttpDataCompressor compressor;
    if (std::optional<pf::Error> setupError = compressor.setupStream()) {
        if (error)
            *error = *setupError;
        return std::nullopt;
    }
    return compressor.compressBytes_length_error_shouldFinish(data.data(), data.size(), error, true);
}

bool HttpDataCompressor::compressDataFromFile_toFile_error(const std::string& sourcePath, const std::string& destinationPath, pf::Error* error)
{
    HttpDataCompressor compressor;
    if (std::optional<pf::Error> setupError = compressor.setupStream()) {
        if (error)
            *error = *setupError;
        return false;
    }
    return compressor.codeFile(sourcePath, destinationPath, error, "Compression");
}

pf::Error HttpDataCompressor::deflateErrorWithCode(int code)
{
    char message[64];
    // The code is printed as a short, so Z_STREAM_ERROR gives "Compression of data failed with
    // code -2".
    std::snprintf(message, sizeof message, "Compression of data failed with code %hi", static_cast<short>(code));
    return makeError(message);
}

bool HttpDataCompressor::finishFile(Output& output, pf::Error* error)
{
    // A source that ends on a chunk boundary (or is empty) still gets a complete gzip stream.
    if (_streamEnded)
        return true;
    return runStream(nullptr, 0, Z_FINISH, output, error);
}
