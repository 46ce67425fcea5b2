#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

// What the gzip compressor and decompressor share: one zlib stream, fed chunk by chunk from memory
// or from a file, with failures reported as request errors (compression errors, code 11).
class HttpDataCodec {
public:
    static constexpr const char* kErrorDomain = "HttpRequestErrorDomain";
    static constexpr long kCompressionErrorCode = 11;
    // Files are read in chunks of this size, so memory stays bounded whatever the file size.
    static constexpr size_t kFileChunkSize = 262144;

    virtual ~HttpDataCodec() = default;
    HttpDataCodec(const HttpDataCodec&) = delete;
    HttpDataCodec& operator=(const HttpDataCodec&) = delete;

    // Prepares the zlib stream (nothing when it is ready); the error on failure.
    virtual std::optional<pf::Error> setupStream() = 0;
    // Ends the zlib stream (nothing when it is not ready); the error when zlib reports one.
    virtual std::optional<pf::Error> closeStream() = 0;

    // True between a successful setupStream and closeStream.
    bool streamReady() const { return _streamReady; }
    // True once zlib has reported the end of the stream (all input compressed, or a whole
    // compressed stream read).
    bool streamEnded() const { return _streamEnded; }

protected:
    HttpDataCodec() = default;

    // Receives the stream's output: gives room for it and takes what was written.
    class Output;
    class MemoryOutput;
    class FileOutput;

    // Runs deflate or inflate once with the given flush mode; zlib's result.
    virtual int runZlib(int flush) = 0;
    // The error for a zlib failure code.
    virtual pf::Error errorWithCode(int code) const = 0;
    // The flush mode for a chunk of a file; `last` when the source ends with it.
    virtual int flushForFileChunk(bool last) const = 0;
    // Called when the source file has no more bytes: ends the stream's output (or finds it
    // incomplete); false with the error on failure.
    virtual bool finishFile(Output& output, pf::Error* error) = 0;

    // Runs the stream over the bytes, output growing in memory: it starts at `roomFactor` times the
    // input length (or at `expectedSize`, when known) and grows by half the input length (both at
    // least a small minimum, so tiny inputs have room).
    std::optional<pf::Data> processBytes(const std::uint8_t* bytes, size_t length, pf::Error* error, int flush, double roomFactor, size_t expectedSize = 0);
    // Runs the stream over the bytes, the output handed to `output`; false (with the error) on
    // failure.
    bool runStream(const std::uint8_t* bytes, size_t length, int flush, Output& output, pf::Error* error);

    // Codes the file at `source` into a new file at `destination`, reading fixed-size chunks and
    // writing bounded pieces. `action` ("Compression", "Decompression") begins every message.
    bool codeFile(const std::string& source, const std::string& destination, pf::Error* error, const char* action);

    static pf::Error makeError(std::string message);

    z_stream _zStream {};
    bool _streamReady = false;
    bool _streamEnded = false;
};
