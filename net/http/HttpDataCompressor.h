#pragma once

#include "net/http/HttpDataCodec.h"

#include <memory>

// Makes gzip data (for compressed request bodies), from memory chunk by chunk or from whole files.
class HttpDataCompressor : public HttpDataCodec {
public:
    HttpDataCompressor() = default;
    ~HttpDataCompressor() override;

    // A new compressor with its stream already set up.
    static std::shared_ptr<HttpDataCompressor> compressor();

    std::optional<pf::Error> setupStream() override;
    std::optional<pf::Error> closeStream() override;

    // Compresses the next piece of the body; `shouldFinish` for the last, which ends the gzip stream
    // (even when it is empty). No result and no error for an empty piece that does not finish.
    std::optional<pf::Data> compressBytes_length_error_shouldFinish(const std::uint8_t* bytes, size_t length, pf::Error* error, bool shouldFinish);

    // The whole gzip form of `data`.
    static std::optional<pf::Data> compressData_error(const pf::Data& data, pf::Error* error);
    static bool compressDataFromFile_toFile_error(const std::string& sourcePath, const std::string& destinationPath, pf::Error* error);
    static pf::Error deflateErrorWithCode(int code);

protected:
    int runZlib(int flush) override;
    pf::Error errorWithCode(int code) const override { return deflateErrorWithCode(code); }
    int flushForFileChunk(bool last) const override { return last ? Z_FINISH : Z_NO_FLUSH; }
    bool finishFile(Output& output, pf::Error* error) override;
};
