// Data record bodies: compression identical to compress(), pack --fast's libdeflate streams, and
// the streaming inflate with its limits and its answers to damaged streams.
#include "formats/data_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#if CORVID_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using corvid::CompressBody;
using corvid::InflateBody;
using corvid::ChecksumMismatchError;
using corvid::InflateError;
using corvid::StreamEndsEarlyError;
using Bytes = std::vector<std::uint8_t>;

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Text that compresses well, so that a small body inflates to many chunks.
Bytes RepetitiveText(std::size_t size)
{
    Bytes bytes;
    const std::string_view line = "MEDIA/UI/FONTS/simhei.ttf 12 0 0\n";
    while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(line[bytes.size() % line.size()]));
    return bytes;
}

// What zlib's own compress() makes of `data`.
Bytes ZlibCompress(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

Bytes Compressed(const Bytes& data)
{
    Bytes out;
    EXPECT_EQ(CompressBody(data, out), Z_OK);
    return out;
}

// Inflates and collects the output; checks that no chunk exceeds `chunkSize`.
Bytes Inflate(const Bytes& body, std::uint64_t maxOutput, std::size_t chunkSize = 1u << 18)
{
    Bytes out;
    const std::uint64_t produced = InflateBody(
        body, maxOutput,
        [&](std::span<const std::uint8_t> chunk) {
            EXPECT_GT(chunk.size(), 0u);
            EXPECT_LE(chunk.size(), chunkSize);
            out.insert(out.end(), chunk.begin(), chunk.end());
        },
        chunkSize);
    EXPECT_EQ(produced, out.size());
    return out;
}

std::string InflateFailure(const Bytes& body, std::uint64_t maxOutput, std::size_t chunkSize = 64)
{
    try {
        Inflate(body, maxOutput, chunkSize);
    } catch (const InflateError& e) {
        return e.what();
    }
    return "no error";
}

TEST(CompressBody, SameBytesAsCompress)
{
    const Bytes inputs[] = {
        {},
        FromText("Hello, archive."),
        RepetitiveText(300000),
        RandomBytes(70000, 1),
    };
    for (const Bytes& input : inputs) {
        EXPECT_EQ(Compressed(input), ZlibCompress(input)) << input.size() << " bytes";
    }

    // Nothing at all is still a complete stream: header 78 9C, an empty block, Adler-32 of 1.
    const Bytes empty = Compressed({});
    EXPECT_EQ(empty, (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(CompressBody, ReusedOutputBufferIsReplaced)
{
    Bytes out(100000, 0xEE);
    ASSERT_EQ(CompressBody(FromText("abc"), out), Z_OK);
    EXPECT_EQ(out, ZlibCompress(FromText("abc")));
}

// pack --fast: one compressor reused from body to body makes complete zlib streams (the same
// 78 9C header as compress()'s) that uncompress() inflates to the input, and exactly
// libdeflate's own level-6 stream of it; a compressible input comes out different from
// compress()'s, so the two paths cannot be mixed up unnoticed.
TEST(FastDeflater, ZlibStreamsEveryReaderInflates)
{
    if (!corvid::FastDeflateAvailable()) {
        EXPECT_THROW(corvid::FastDeflater(), std::logic_error);
        GTEST_SKIP() << "built without libdeflate";
    }
#if CORVID_HAVE_LIBDEFLATE
    const Bytes inputs[] = {{},
                            FromText("x"),
                            FromText("Hello, archive."),
                            RepetitiveText(300000),
                            RandomBytes(70000, 5),
                            RepetitiveText(3 << 20)};
    corvid::FastDeflater deflater;
    Bytes body(100000, 0xEE); // a reused buffer is replaced, not appended to
    libdeflate_compressor* reference = libdeflate_alloc_compressor(6);
    ASSERT_NE(reference, nullptr);
    for (const Bytes& input : inputs) {
        ASSERT_EQ(deflater.Compress(input, body), Z_OK) << input.size();
        ASSERT_GE(body.size(), 6u);
        EXPECT_EQ(body[0], 0x78);
        EXPECT_EQ(body[1], 0x9C);
        Bytes back(input.size() + 1);
        uLongf produced = back.size();
        ASSERT_EQ(uncompress(back.data(), &produced, body.data(), body.size()), Z_OK) << input.size();
        back.resize(produced);
        EXPECT_TRUE(back == input) << input.size() << " bytes";

        Bytes expected(libdeflate_zlib_compress_bound(reference, input.size()));
        expected.resize(
            libdeflate_zlib_compress(reference, input.data(), input.size(), expected.data(), expected.size()));
        EXPECT_TRUE(body == expected) << input.size() << " bytes";
    }
    libdeflate_free_compressor(reference);
    ASSERT_EQ(deflater.Compress(RepetitiveText(300000), body), Z_OK);
    EXPECT_NE(body, ZlibCompress(RepetitiveText(300000)));
#endif
}

// Slices of every size, output chunks of every size, one deflater reused from body to body: each
// body must still be compress()'s, here on inputs many slices long.
TEST(BodyDeflater, SlicedBodiesAreCompressesBytes)
{
    Bytes mixed = RepetitiveText(700000);
    const Bytes noise = RandomBytes(300000, 3);
    mixed.insert(mixed.begin() + 200000, noise.begin(), noise.end());
    const Bytes inputs[] = {mixed, {}, FromText("x"), RandomBytes(1 << 20, 4), RepetitiveText(3 << 20)};
    struct Feeding {
        std::size_t slice;
        std::size_t chunk;
    };
    const Feeding feedings[] = {{1 << 20, 1 << 18}, {65536, 4096}, {4093, 1 << 20}, {100003, 1}};
    for (const Feeding& feeding : feedings) {
        corvid::BodyDeflater deflater(feeding.chunk);
        for (const Bytes& input : inputs) {
            // The 1-byte chunks and the 4093-byte slices only on inputs of a useful size.
            if ((feeding.chunk == 1 || feeding.slice < 8192) && input.size() > 1100000) continue;
            Bytes body;
            ASSERT_EQ(deflater.Begin(), Z_OK);
            std::size_t at = 0;
            do {
                const std::size_t n = std::min(feeding.slice, input.size() - at);
                const bool last = at + n == input.size();
                ASSERT_EQ(deflater.Feed(std::span(input).subspan(at, n), last,
                                        [&](std::span<const std::uint8_t> chunk) {
                                            EXPECT_LE(chunk.size(), feeding.chunk);
                                            body.insert(body.end(), chunk.begin(), chunk.end());
                                        }),
                          Z_OK);
                at += n;
            } while (at < input.size());
            EXPECT_TRUE(body == ZlibCompress(input))
                << input.size() << " bytes in slices of " << feeding.slice << ", chunks of " << feeding.chunk;
        }
    }
}

TEST(InflateBody, RoundTripInAnyChunkSize)
{
    const Bytes inputs[] = {FromText("x"), RepetitiveText(100000), RandomBytes(20000, 2)};
    for (const Bytes& input : inputs) {
        const Bytes body = Compressed(input);
        for (std::size_t chunkSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 18}) {
            EXPECT_EQ(Inflate(body, input.size(), chunkSize), input)
                << input.size() << " bytes in chunks of " << chunkSize;
        }
        // Declaring more than the stream holds is fine: the stream's own end decides.
        EXPECT_EQ(Inflate(body, input.size() + 1000, 7), input);
    }
}

TEST(InflateBody, EmptyRecordAndEmptyStream)
{
    int calls = 0;
    const auto count = [&](std::span<const std::uint8_t>) { ++calls; };
    // No body, nothing declared: an empty file.
    EXPECT_EQ(InflateBody({}, 0, count), 0u);
    // The stream of no content, as the packer writes empty files.
    EXPECT_EQ(InflateBody(Compressed({}), 0, count), 0u);
    EXPECT_EQ(calls, 0);
    // No body while content is declared is a stream that ends before it began.
    EXPECT_EQ(InflateFailure({}, 5), "stream ends early");
}

TEST(InflateBody, LongerThanDeclared)
{
    const Bytes input = RepetitiveText(5000);
    const Bytes body = Compressed(input);
    for (std::size_t chunkSize : {std::size_t{1}, std::size_t{64}, std::size_t{1} << 18}) {
        EXPECT_EQ(InflateFailure(body, input.size() - 1, chunkSize), "longer than declared");
        EXPECT_EQ(InflateFailure(body, 0, chunkSize), "longer than declared");
    }
    // Nothing beyond the declared size ever reaches the sink.
    std::uint64_t delivered = 0;
    EXPECT_THROW(InflateBody(
                     body, 100, [&](std::span<const std::uint8_t> c) { delivered += c.size(); }, 64),
                 InflateError);
    EXPECT_LE(delivered, 100u);
}

TEST(InflateBody, StreamsTheBodyFromItsSourceInBoundedSlices)
{
    const Bytes input = RepetitiveText(100000);
    const Bytes body = Compressed(input);
    std::size_t taken = 0;
    std::size_t largestAsk = 0;
    Bytes out;
    const std::uint64_t produced = InflateBody(
        body.size(),
        [&](std::size_t most) {
            largestAsk = std::max(largestAsk, most);
            const std::size_t n = std::min<std::size_t>(most, 7); // a source that gives little at a time
            const auto slice = std::span<const std::uint8_t>(body).subspan(taken, n);
            taken += n;
            return slice;
        },
        input.size(), [&](std::span<const std::uint8_t> c) { out.insert(out.end(), c.begin(), c.end()); }, 256);
    EXPECT_EQ(produced, input.size());
    EXPECT_EQ(out, input);
    EXPECT_EQ(taken, body.size());
    EXPECT_LE(largestAsk, 256u); // memory for the input follows the chunk size, not the body

    // A source that fails (a read error) ends the inflate with its own exception.
    EXPECT_THROW(InflateBody(
                     body.size(),
                     [](std::size_t) -> std::span<const std::uint8_t> { throw std::runtime_error("read"); },
                     input.size(), [](std::span<const std::uint8_t>) {}),
                 std::runtime_error);
}

TEST(InflateBody, EveryTruncationFails)
{
    const Bytes input = RandomBytes(3000, 3);
    const Bytes body = Compressed(input);
    for (std::size_t length = 0; length < body.size(); ++length) {
        const Bytes cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(InflateFailure(cut, input.size()), "stream ends early") << "length " << length;
    }
}

TEST(InflateBody, DamagedStreams)
{
    const Bytes input = RepetitiveText(10000);
    const Bytes body = Compressed(input);

    Bytes badHeader = body;
    badHeader[1] ^= 0x01; // header check fails
    EXPECT_EQ(InflateFailure(badHeader, input.size()), "damaged stream");

    // All the data produced, then the checksum found wrong: an error of its own kind, which
    // the unpacker may pass over with a warning.
    Bytes badAdler = body;
    badAdler.back() ^= 0x01;
    EXPECT_EQ(InflateFailure(badAdler, input.size()), "checksum mismatch");
    EXPECT_THROW(Inflate(badAdler, input.size(), 64), ChecksumMismatchError);
    // The checksum missing: the body ends while the stream still wants it.
    const Bytes noAdler(body.begin(), body.end() - 4);
    EXPECT_THROW(Inflate(noAdler, input.size(), 64), StreamEndsEarlyError);

    // A flipped bit inside the deflate data either breaks the code or changes the content
    // (caught by the length limit or the checksum); it never passes.
    for (std::size_t at = 2; at + 4 < body.size(); at += 7) {
        Bytes flipped = body;
        flipped[at] ^= 0x10;
        EXPECT_THROW(Inflate(flipped, input.size(), 64), InflateError) << "byte " << at;
    }

    // A stream made with a preset dictionary cannot be inflated without it.
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK);
    const Bytes dictionary = FromText("MEDIA/UI/");
    ASSERT_EQ(deflateSetDictionary(&s, dictionary.data(), static_cast<uInt>(dictionary.size())), Z_OK);
    Bytes withDictionary(256);
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = 100;
    s.next_out = withDictionary.data();
    s.avail_out = static_cast<uInt>(withDictionary.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    withDictionary.resize(s.total_out);
    deflateEnd(&s);
    EXPECT_EQ(InflateFailure(withDictionary, 100), "damaged stream");
}

TEST(InflateBody, BytesAfterTheStreamAreIgnored)
{
    const Bytes input = FromText("content");
    Bytes body = Compressed(input);
    body.insert(body.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(Inflate(body, input.size()), input);
}

TEST(InflateBody, SinkExceptionPropagates)
{
    const Bytes body = Compressed(RepetitiveText(10000));
    struct Stop {};
    EXPECT_THROW(InflateBody(
                     body, 10000, [](std::span<const std::uint8_t>) { throw Stop{}; }, 16),
                 Stop);
}

} // namespace
