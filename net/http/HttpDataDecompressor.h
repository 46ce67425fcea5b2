#pragma once

#include "net/http/HttpDataCodec.h"

#include <memory>

// Inflates gzip or zlib data (responses sent compressed), from memory chunk by chunk or from whole
// files.
class HttpDataDecompressor : public HttpDataCodec {
public:
    HttpDataDecompressor() = default;
    ~HttpDataDecompressor() override;

    // A new decompressor with its stream already set up.
    static std::shared_ptr<HttpDataDecompressor> decompressor();

    std::optional<pf::Error> setupStream() override;
    std::optional<pf::Error> closeStream() override;

    // Inflates the next piece of the stream; what it gives so far. No result and no error for an
    // empty piece.
    std::optional<pf::Data> uncompressBytes_length_error(const std::uint8_t* bytes, size_t length, pf::Error* error);

    // The inflated form of a whole gzip or zlib stream; a stream that stops short is an error.
    static std::optional<pf::Data> uncompressData_error(const pf::Data& data, pf::Error* error);
    static bool uncompressDataFromFile_toFile_error(const std::string& sourcePath, const std::string& destinationPath, pf::Error* error);
    static pf::Error inflateErrorWithCode(int code);

protected:
    int runZlib(int flush) override;
    pf::Error errorWithCode(int code) const override { return inflateErrorWithCode(code); }
    int flushForFileChunk(bool) const override { return Z_NO_FLUSH; }
    bool finishFile(Output& output, pf::Error* error) override;
};
