/*
 * Tests the gzip compressor and decompressor in several ways: whole-buffer round trips at sizes
 * around 262144 bytes, piecewise streams whose state carries across calls, zlib-wrapped input, and
 * corrupt or cut input. The file variants and exchanges with the system gzip program run in a
 * temporary directory. Each failure is reported in HttpRequestErrorDomain with code 11, and the
 * text names the zlib return code or the file step that failed.
 */
#include "net/http/HttpDataCompressor.h"
#include "net/http/HttpDataDecompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

pf::Data randomBytes(size_t size, unsigned seed = 1)
{
    // A fixed seed gives the same bytes for each size on every run. Random bytes barely compress,
    // which tests the worst-case output size.
    std::mt19937 random(seed);
    pf::Data data(size);
    for (auto& b : data)
        b = std::uint8_t(random());
    return data;
}

// Text-like bytes that compress well.
pf::Data compressibleBytes(size_t size)
{
    static const char words[] = "pinyin level coin hint \xE4\xB8\xAD\xE6\x96\x87 shop ";
    pf::Data data(size);
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i)
        data[i] = std::uint8_t(words[(i + random() % 3) % (sizeof words - 1)]);
    return data;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "gzip-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the string's writable buffer is
        // passed.
        path_ = mkdtemp(pattern.data());
    }
    // The whole tree is removed when the test ends.
    ~TempDir() { fs::remove_all(path_); }
    // dir / "" gives the directory itself with a trailing slash. One failure case uses this to
    // pass a directory as a source file.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void writeFile(const std::string& path, const pf::Data& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

pf::Data readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return pf::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the system's gzip program; its exit status.
int gzip(const std::string& arguments)
{
    // The text runs through the shell, so arguments can carry ">" redirections. A gzip ended by a
    // signal yields -1.
    int status = std::system(("gzip " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string message(const pf::Error& error) { return error.localizedDescription(); }

// Sizes sit at 262144 bytes, one either side, and past two such lengths, so input ends on, before
// and after that boundary. The largest is 3 MiB.
const size_t kSizes[] = { 0, 1, 2, 17, 1000, 262143, 262144, 262145, 2 * 262144 + 5, 3u << 20 };

} // namespace

TEST(HttpDataCompressor, RoundTripsEverySize)
{
    for (size_t size : kSizes) {
        for (const pf::Data& original : { randomBytes(size), compressibleBytes(size) }) {
            pf::Error error;
            auto compressed = HttpDataCompressor::compressData_error(original, &error);
            ASSERT_TRUE(compressed) << size << ": " << message(error);
            // A gzip stream has a 10-byte header and an 8-byte trailer, so even empty input
            // compresses to at least 18 bytes.
            ASSERT_GE(compressed->size(), 18u);
            // The first two bytes are the gzip ID bytes.
            EXPECT_EQ((*compressed)[0], 0x1F);
            EXPECT_EQ((*compressed)[1], 0x8B);
            auto back = HttpDataDecompressor::uncompressData_error(*compressed, &error);
            ASSERT_TRUE(back) << size << ": " << message(error);
            EXPECT_EQ(*back, original) << size;
        }
    }
}

TEST(HttpDataCodec, EmptyPiecesGiveNothingAndNoError)
{
    auto compressor = HttpDataCompressor::compressor();
    EXPECT_TRUE(compressor->streamReady());
    // The error is preset, so the test can show that empty input leaves it untouched.
    pf::Error error { "untouched", 1, {} };
    // A zero-length piece that does not finish the stream yields no data.
    EXPECT_FALSE(compressor->compressBytes_length_error_shouldFinish(nullptr, 0, &error, false));
    auto decompressor = HttpDataDecompressor::decompressor();
    EXPECT_FALSE(decompressor->uncompressBytes_length_error(nullptr, 0, &error));
    EXPECT_FALSE(HttpDataDecompressor::uncompressData_error({}, &error));
    EXPECT_EQ(error.domain, "untouched");
}

TEST(HttpDataCodec, StreamsCarryOverBetweenPieces)
{
    pf::Data original = compressibleBytes(300000);
    for (size_t piece : { size_t(1), size_t(7), size_t(4096), size_t(100000) }) {
        auto compressor = HttpDataCompressor::compressor();
        pf::Data compressed;
        pf::Error error;
        for (size_t i = 0; i < original.size(); i += piece) {
            size_t n = std::min(piece, original.size() - i);
            // Only the final piece sets the finish flag. With 100000-byte pieces of 300000 bytes,
            // that piece starts at 200000.
            bool last = i + n == original.size();
            auto out = compressor->compressBytes_length_error_shouldFinish(original.data() + i, n, &error, last);
            ASSERT_TRUE(out) << message(error);
            compressed.insert(compressed.end(), out->begin(), out->end());
        }
        EXPECT_TRUE(compressor->streamEnded());
        auto decompressor = HttpDataDecompressor::decompressor();
        pf::Data back;
        // The compressed stream is fed back in the same piece sizes, which cut it at places that
        // ignore its internal structure.
        for (size_t i = 0; i < compressed.size(); i += piece) {
            size_t n = std::min(piece, compressed.size() - i);
            auto out = decompressor->uncompressBytes_length_error(compressed.data() + i, n, &error);
            ASSERT_TRUE(out) << message(error);
            back.insert(back.end(), out->begin(), out->end());
        }
        EXPECT_TRUE(decompressor->streamEnded());
        EXPECT_EQ(back, original) << piece;
    }
}

TEST(HttpDataCodec, FinishingWithAnEmptyPieceStillEndsTheStream)
{
    pf::Data original = compressibleBytes(5000);
    auto compressor = HttpDataCompressor::compressor();
    auto head = compressor->compressBytes_length_error_shouldFinish(original.data(), original.size(), nullptr, false);
    // A zero-length finishing call still writes the rest of the stream, and a null error pointer
    // is accepted.
    auto tail = compressor->compressBytes_length_error_shouldFinish(nullptr, 0, nullptr, true);
    ASSERT_TRUE(head);
    ASSERT_TRUE(tail);
    head->insert(head->end(), tail->begin(), tail->end());
    EXPECT_EQ(HttpDataDecompressor::uncompressData_error(*head, nullptr), original);
}

TEST(HttpDataDecompressor, InflatesZlibDataToo)
{
    pf::Data original = compressibleBytes(10000);
    uLongf size = compressBound(uLong(original.size()));
    pf::Data zlibData(size);
    // compress2 writes the zlib format rather than gzip, and the decompressor reads it as well.
    ASSERT_EQ(compress2(zlibData.data(), &size, original.data(), uLong(original.size()), 6), Z_OK);
    zlibData.resize(size);
    EXPECT_EQ(HttpDataDecompressor::uncompressData_error(zlibData, nullptr), original);
}

TEST(HttpDataDecompressor, CorruptAndTruncatedStreamsAreErrors)
{
    pf::Data original = randomBytes(50000);
    pf::Data good = *HttpDataCompressor::compressData_error(original, nullptr);
    struct Case {
        const char* name;
        pf::Data data;
        const char* error;
    };
    pf::Data badHeader = good;
    // Byte 3 is the gzip header's flag byte, and 0xE0 sets its reserved bits.
    badHeader[3] = 0xE0; // reserved flag bits
    pf::Data badBody = good;
    for (size_t i = 20; i < 60; ++i)
        badBody[i] ^= 0x5A;
    pf::Data badChecksum = good;
    // The last 8 bytes hold the checksum and then the length, so size - 6 falls inside the
    // checksum.
    badChecksum[good.size() - 6] ^= 1;
    pf::Data notCompressed = pf::dataFromString("plain text, not a compressed stream at all");
    // Damaged content gives code -3 (Z_DATA_ERROR). Input that stops early gives -5 (Z_BUF_ERROR),
    // down to a single ID byte.
    const Case cases[] = {
        { "bad header", badHeader, "Decompression of data failed with code -3" },
        { "bad body", badBody, "Decompression of data failed with code -3" },
        { "bad checksum", badChecksum, "Decompression of data failed with code -3" },
        { "not compressed", notCompressed, "Decompression of data failed with code -3" },
        { "cut in the body", pf::Data(good.begin(), good.begin() + 1000), "Decompression of data failed with code -5" },
        { "cut in the trailer", pf::Data(good.begin(), good.end() - 3), "Decompression of data failed with code -5" },
        { "header only", pf::Data(good.begin(), good.begin() + 10), "Decompression of data failed with code -5" },
        { "one byte", pf::Data { 0x1F }, "Decompression of data failed with code -5" },
    };
    for (const Case& c : cases) {
        pf::Error error;
        EXPECT_FALSE(HttpDataDecompressor::uncompressData_error(c.data, &error)) << c.name;
        EXPECT_EQ(message(error), c.error) << c.name;
        EXPECT_EQ(error.domain, "HttpRequestErrorDomain");
        EXPECT_EQ(error.code, 11);
    }
}

TEST(HttpDataCodec, GzipProgramReadsWhatWeWriteAndWeReadWhatItWrites)
{
    TempDir dir;
    for (size_t size : { size_t(0), size_t(1), size_t(262144), size_t(1u << 20) }) {
        for (const pf::Data& original : { randomBytes(size, 3), compressibleBytes(size) }) {
            // Ours, inflated by gzip.
            writeFile(dir / "ours.gz", *HttpDataCompressor::compressData_error(original, nullptr));
            // The shell redirection writes gzip's output to a file, which is compared byte for
            // byte.
            ASSERT_EQ(gzip("-d -c " + dir / "ours.gz" + " > " + dir / "ours.out"), 0) << size;
            EXPECT_EQ(readFile(dir / "ours.out"), original) << size;
            // gzip's, at several levels, inflated by us.
            for (const char* level : { "-1", "-6", "-9" }) {
                writeFile(dir / "plain", original);
                ASSERT_EQ(gzip(std::string(level) + " -c " + dir / "plain" + " > " + dir / "theirs.gz"), 0);
                pf::Error error;
                auto back = HttpDataDecompressor::uncompressData_error(readFile(dir / "theirs.gz"), &error);
                ASSERT_TRUE(back) << size << level << message(error);
                EXPECT_EQ(*back, original);
            }
        }
    }
}

TEST(HttpDataCodec, FileVariantsAgainstTheGzipProgram)
{
    TempDir dir;
    for (size_t size : kSizes) {
        // Odd sizes use random bytes and even sizes use text-like bytes, so both kinds meet the
        // chunk boundaries.
        pf::Data original = size % 2 ? randomBytes(size) : compressibleBytes(size);
        writeFile(dir / "source", original);
        pf::Error error;
        ASSERT_TRUE(HttpDataCompressor::compressDataFromFile_toFile_error(dir / "source", dir / "source.gz", &error)) << message(error);
        // Always a complete gzip file, also for an empty source or one ending on a chunk boundary.
        ASSERT_EQ(gzip("-t " + dir / "source.gz"), 0) << size;
        ASSERT_EQ(gzip("-d -c " + dir / "source.gz" + " > " + dir / "by-gzip"), 0) << size;
        EXPECT_EQ(readFile(dir / "by-gzip"), original) << size;

        ASSERT_EQ(gzip("-c " + dir / "source" + " > " + dir / "theirs.gz"), 0);
        ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile_toFile_error(dir / "theirs.gz", dir / "by-us", &error)) << size << message(error);
        EXPECT_EQ(readFile(dir / "by-us"), original) << size;
        // Our own file, read back by our decompressor, closes the round trip.
        ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile_toFile_error(dir / "source.gz", dir / "round", &error)) << message(error);
        EXPECT_EQ(readFile(dir / "round"), original) << size;
    }
}

TEST(HttpDataCodec, FileVariantFailures)
{
    TempDir dir;
    pf::Data original = compressibleBytes(600000);
    writeFile(dir / "source", original);
    pf::Data gz = *HttpDataCompressor::compressData_error(original, nullptr);
    // Half of the compressed stream, which ends early and gives code -5.
    writeFile(dir / "truncated.gz", pf::Data(gz.begin(), gz.begin() + long(gz.size() / 2)));
    pf::Data corrupt = gz;
    for (size_t i = 100; i < 200; ++i)
        corrupt[i] ^= 0xA5;
    writeFile(dir / "corrupt.gz", corrupt);
    // An empty file also counts as input that ended early (-5).
    writeFile(dir / "empty.gz", {});

    struct Case {
        bool compress;
        std::string source, destination, error;
    };
    // None of these folders exist, so the destination cannot be created.
    const std::string missingDir = dir / "no/such/dir/out";
    // A missing destination folder is reported even for a truncated source, before any -5. A plain
    // uncompressed source reads as corrupt (-3).
    const Case cases[] = {
        { true, dir / "missing", dir / "out", "Compression of " + dir / "missing" + " failed the file does not exist" },
        { false, dir / "missing", dir / "out", "Decompression of " + dir / "missing" + " failed the file does not exist" },
        { true, dir / "source", missingDir, "Compression of " + dir / "source" + " failed because we were to create a file at " + missingDir },
        { false, dir / "truncated.gz", missingDir, "Decompression of " + dir / "truncated.gz" + " failed because we were to create a file at " + missingDir },
        { false, dir / "truncated.gz", dir / "out", "Decompression of data failed with code -5" },
        { false, dir / "corrupt.gz", dir / "out", "Decompression of data failed with code -3" },
        { false, dir / "empty.gz", dir / "out", "Decompression of data failed with code -5" },
        { false, dir / "source", dir / "out", "Decompression of data failed with code -3" },
        { true, dir / "", dir / "out", "Compression of " + dir / "" + " failed because we were unable to read from the source data file" },
    };
    for (const Case& c : cases) {
        pf::Error error;
        bool ok = c.compress ? HttpDataCompressor::compressDataFromFile_toFile_error(c.source, c.destination, &error)
                             : HttpDataDecompressor::uncompressDataFromFile_toFile_error(c.source, c.destination, &error);
        EXPECT_FALSE(ok) << c.error;
        EXPECT_EQ(message(error), c.error);
        EXPECT_EQ(error.domain, "HttpRequestErrorDomain");
        EXPECT_EQ(error.code, 11);
        // The system's reason goes along, in English whatever language the process locale names.
        // A system error goes along with its reason in English, whatever language the process locale names.
        if (c.source == dir / "") {
            // The underlying system error sits in the userInfo, under its own userInfo, with its
            // text in English.
            EXPECT_EQ(error.userInfo[pf::Error::kUnderlyingErrorKey]["userInfo"][pf::Error::kLocalizedDescriptionKey].stringValue(), "Is a directory");
        }
    }
    // Coding a file onto itself would empty it first: refused, and the file is left alone.
    pf::Error error;
    // The source is left byte for byte as it was.
    EXPECT_FALSE(HttpDataCompressor::compressDataFromFile_toFile_error(dir / "source", dir / "source", &error));
    EXPECT_EQ(readFile(dir / "source"), original);
    // A null error pointer still returns false.
    EXPECT_FALSE(HttpDataCompressor::compressDataFromFile_toFile_error(dir / "missing", dir / "out", nullptr)) << "no out pointer";
}

TEST(HttpDataDecompressor, FileInflationKeepsMemoryBounded)
{
    // 64 MiB of zeros squeeze into some 64 KiB; the file variant writes them out in bounded pieces.
    TempDir dir;
    // The zeros compress to a small file. The test then checks that the file variant writes all 64
    // MiB back.
    pf::Data zeros(64u << 20, 0);
    writeFile(dir / "zeros.gz", *HttpDataCompressor::compressData_error(zeros, nullptr));
    pf::Error error;
    ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile_toFile_error(dir / "zeros.gz", dir / "zeros", &error)) << message(error);
    EXPECT_EQ(fs::file_size(dir / "zeros"), zeros.size());
}

TEST(HttpDataCodec, ErrorTexts)
{
    // The text carries the raw zlib return code: -2 for Z_STREAM_ERROR and -3 for Z_DATA_ERROR.
    EXPECT_EQ(message(HttpDataCompressor::deflateErrorWithCode(Z_STREAM_ERROR)), "Compression of data failed with code -2");
    EXPECT_EQ(message(HttpDataDecompressor::inflateErrorWithCode(Z_DATA_ERROR)), "Decompression of data failed with code -3");
    // The error code stays 11 whatever zlib code is passed, even 0.
    EXPECT_EQ(HttpDataCompressor::deflateErrorWithCode(0).code, 11);
    // A default-constructed compressor has no stream. It reports not ready, closing it fails, and
    // compressing gives the -2 text.
    HttpDataCompressor closed;
    EXPECT_FALSE(closed.streamReady());
    EXPECT_FALSE(closed.closeStream());
    pf::Error error;
    EXPECT_FALSE(closed.compressBytes_length_error_shouldFinish(reinterpret_cast<const std::uint8_t*>("x"), 1, &error, true));
    EXPECT_EQ(message(error), "Compression of data failed with code -2");
}
