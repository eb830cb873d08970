// Whole-buffer inflation of small records (InflateWholeBody): the same outcome as the streaming
// InflateBody for every body, sound or damaged, below, at and above the size limit; the streams
// the fast decoders are known to judge differently from zlib; and the fast yes-or-no of
// InflatesExactly, which must say yes exactly where zlib produces the declared size.
#include "formats/data_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using corvid::CanInflateWhole;
using corvid::InflateBody;
using corvid::InflateError;
using corvid::InflatesExactly;
using corvid::InflateWholeBody;
using corvid::StreamTooLongError;
using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() % 7); // compresses, but not to nothing
    return bytes;
}

Bytes Compressed(const Bytes& data)
{
    Bytes out;
    EXPECT_EQ(corvid::CompressBody(data, out), Z_OK);
    return out;
}

void AppendAdler(Bytes& body, const Bytes& plain)
{
    const uLong adler = adler32(1, plain.data(), static_cast<uInt>(plain.size()));
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(adler >> shift));
}

// Deflate bits, least significant first; Huffman codes go in most significant bit first.
struct BitWriter {
    Bytes out;
    unsigned pending = 0;
    int count = 0;
    void Put(unsigned value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            pending |= ((value >> i) & 1u) << count;
            if (++count == 8) Flush();
        }
    }
    void Code(unsigned code, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
    }
    void Flush()
    {
        if (count == 0) return;
        out.push_back(static_cast<std::uint8_t>(pending));
        pending = 0;
        count = 0;
    }
};

// A stored block of 32 KiB, then a fixed-code block with one match: length `lengthSymbol`
// (257..287), distance symbol `distanceSymbol` (0..31, 13 zero extra bits from 30 up), then the
// end of the block; the Adler-32 is that of the output a lenient decoder makes of it
// (length 258 for 286 and 287, distance 24577 for 30 and 31). zlib refuses symbols 286, 287, 30
// and 31; libdeflate 1.14 takes them.
Bytes StreamWithSymbols(unsigned lengthSymbol, unsigned distanceSymbol, Bytes& lenientOutput)
{
    Bytes plain(32768);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    BitWriter bits;
    bits.out = {0x78, 0x01};
    bits.Put(0, 1); // not final
    bits.Put(0, 2); // stored
    bits.Flush();
    bits.out.insert(bits.out.end(), {0x00, 0x80, 0xFF, 0x7F});
    bits.out.insert(bits.out.end(), plain.begin(), plain.end());
    bits.Put(1, 1); // final
    bits.Put(1, 2); // fixed codes
    unsigned length = 3;
    if (lengthSymbol >= 280) {
        bits.Code(0xC0 + (lengthSymbol - 280), 8);
        length = 258;
    } else {
        bits.Code(lengthSymbol - 256, 7); // 257..264: lengths 3..10, no extra bits
        length = lengthSymbol - 254;
    }
    bits.Code(distanceSymbol, 5);
    std::size_t distance = distanceSymbol + 1; // symbols 0..3: distances 1..4, no extra bits
    if (distanceSymbol >= 30) {
        bits.Put(0, 13);
        distance = 24577;
    }
    bits.Code(0, 7); // end of block
    bits.Flush();
    const std::size_t from = plain.size() - distance;
    for (unsigned i = 0; i < length; ++i) plain.push_back(plain[from + i]);
    AppendAdler(bits.out, plain);
    lenientOutput = plain;
    return bits.out;
}

// What an inflation did: its result or its error, and every byte the sink was given.
struct Outcome {
    std::string result; // "produced N", or the error and its kind
    Bytes handed;
    bool operator==(const Outcome&) const = default;
};

template <typename Run>
Outcome Observe(Run run)
{
    Outcome outcome;
    const auto sink = [&outcome](std::span<const std::uint8_t> chunk) {
        outcome.handed.insert(outcome.handed.end(), chunk.begin(), chunk.end());
    };
    try {
        outcome.result = "produced " + std::to_string(run(sink));
    } catch (const StreamTooLongError& e) {
        outcome.result = std::string("too long: ") + e.what();
    } catch (const InflateError& e) {
        outcome.result = std::string("inflate error: ") + e.what();
    }
    return outcome;
}

Outcome Streamed(const Bytes& body, std::uint32_t declared)
{
    return Observe([&](const auto& sink) { return InflateBody(body, declared, sink, 64); });
}

Outcome Whole(const Bytes& body, std::uint32_t declared, std::uint64_t limit)
{
    return Observe([&](const auto& sink) { return InflateWholeBody(body, declared, sink, limit, 64); });
}

struct Case {
    const char* name;
    Bytes body;
    std::uint32_t declared;
};

// Sound bodies with right and wrong declared sizes, damaged ones of every kind zlib tells apart,
// and the hand-made streams some fast decoders take although zlib refuses them.
std::vector<Case> SoundAndDamagedBodies()
{
    const Bytes plain = RandomBytes(5000, 1);
    const Bytes good = Compressed(plain);
    const auto size = static_cast<std::uint32_t>(plain.size());

    Bytes withTail = good;
    withTail.insert(withTail.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    Bytes badAdler = good;
    badAdler.back() ^= 0x01;
    Bytes badCheck = good;
    badCheck[1] ^= 0x01;
    Bytes wideWindow = good; // CINFO 8: a 64 KiB window, which zlib refuses and ISA-L takes
    wideWindow[0] = 0x88;
    wideWindow[1] = 0;
    while ((wideWindow[0] * 256 + wideWindow[1]) % 31 != 0) ++wideWindow[1];
    Bytes presetDictionary = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01};
    presetDictionary.insert(presetDictionary.end(), good.begin() + 2, good.end());
    Bytes lenient;
    const Bytes farDistance = StreamWithSymbols(257, 30, lenient);
    const Bytes lastDistance = StreamWithSymbols(257, 31, lenient);
    const Bytes length286 = StreamWithSymbols(286, 0, lenient);
    const Bytes length287 = StreamWithSymbols(287, 0, lenient);
    const auto lenientSize = static_cast<std::uint32_t>(lenient.size());
    Bytes plainMatch;
    const Bytes soundMatch = StreamWithSymbols(257, 0, plainMatch);

    std::vector<Case> cases = {
        {"sound", good, size},
        {"sound, declared one more", good, size + 1},
        {"sound, declared far more", good, size * 3},
        {"sound, declared one less", good, size - 1},
        {"sound, declared 1", good, 1},
        {"bytes after the stream", withTail, size},
        {"Adler-32 wrong", badAdler, size},
        {"header check wrong", badCheck, size},
        {"window over 32 KiB", wideWindow, size},
        {"preset dictionary", presetDictionary, size},
        {"empty body, nothing declared", {}, 0},
        {"empty body, something declared", {}, 5},
        {"header alone", Bytes(good.begin(), good.begin() + 2), size},
        {"hand-made match", soundMatch, static_cast<std::uint32_t>(plainMatch.size())},
        {"distance symbol 30", farDistance, lenientSize},
        {"distance symbol 31", lastDistance, lenientSize},
        {"length symbol 286", length286, lenientSize},
        {"length symbol 287", length287, lenientSize},
    };
    for (std::size_t length = 3; length < good.size(); length += 97) {
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)), size});
    }
    for (std::size_t at = 2; at < good.size(); at += 13) {
        Bytes flipped = good;
        flipped[at] ^= 0x24;
        cases.push_back({"flipped bits", flipped, size});
    }

    return cases;
}

TEST(InflateWholeBody, SameOutcomeAsStreamingForEveryBody)
{
    const std::vector<Case> cases = SoundAndDamagedBodies();
    for (const Case& c : cases) {
        const Outcome streamed = Streamed(c.body, c.declared);
        // No limit, a limit just big enough for both sizes, and one below them (streamed).
        const std::uint64_t exact = std::max<std::uint64_t>(c.body.size(), c.declared);
        for (const std::uint64_t limit : {std::uint64_t{UINT32_MAX}, exact, exact - (exact > 0 ? 1 : 0)}) {
            const Outcome whole = Whole(c.body, c.declared, limit);
            EXPECT_EQ(whole.result, streamed.result) << c.name << ", limit " << limit;
            EXPECT_TRUE(whole.handed == streamed.handed) << c.name << ", limit " << limit;
        }
    }

    // The hand-made streams say what they mean to: zlib takes the sound one, refuses the others.
    for (const Case& c : cases) {
        const std::string name = c.name;
        if (name == "hand-made match") {
            EXPECT_EQ(Streamed(c.body, c.declared).result, "produced " + std::to_string(c.declared));
        } else if (name.starts_with("distance symbol") || name.starts_with("length symbol")) {
            EXPECT_EQ(Streamed(c.body, c.declared).result, "inflate error: damaged stream") << name;
        }
    }
}

// Hands `body` over in pieces of at most `piece` bytes, fewer than asked when that is less.
auto SliceSource(const Bytes& body, std::size_t piece)
{
    return [&body, piece, taken = std::size_t{0}](std::size_t most) mutable {
        const std::size_t size = std::min({most, piece, body.size() - taken});
        const std::span<const std::uint8_t> slice(body.data() + taken, size);
        taken += size;
        return slice;
    };
}

TEST(InflatesExactly, SaysYesExactlyWhereZlibProducesTheDeclaredSize)
{
    std::vector<Case> cases = SoundAndDamagedBodies();
    // A body of many chunks, sound and with its last byte of output changed (the Adler-32 then
    // no longer matches: only the end of the stream tells).
    const Bytes large = RandomBytes(600000, 11);
    const Bytes largeBody = Compressed(large);
    Bytes largeChanged = large;
    largeChanged.back() ^= 1;
    Bytes largeWrongAdler = Compressed(largeChanged);
    largeWrongAdler.resize(largeWrongAdler.size() - 4);
    AppendAdler(largeWrongAdler, large);
    cases.push_back({"large", largeBody, static_cast<std::uint32_t>(large.size())});
    cases.push_back({"large, Adler-32 of other bytes", largeWrongAdler, static_cast<std::uint32_t>(large.size())});
    cases.push_back({"large, cut before its checksum", Bytes(largeBody.begin(), largeBody.end() - 4),
                     static_cast<std::uint32_t>(large.size())});

    for (const Case& c : cases) {
        const Outcome streamed = Streamed(c.body, c.declared);
        const bool zlibSaysWhole = streamed.result == "produced " + std::to_string(c.declared);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}, c.body.size()}) {
            for (const std::size_t chunk : {std::size_t{64}, std::size_t{1} << 18}) {
                Bytes handed;
                const bool yes = InflatesExactly(
                    c.body.size(), SliceSource(c.body, std::max<std::size_t>(piece, 1)), c.declared,
                    [&](std::span<const std::uint8_t> out) { handed.insert(handed.end(), out.begin(), out.end()); },
                    chunk);
                EXPECT_EQ(yes, zlibSaysWhole) << c.name << ", pieces of " << piece << ", chunks of " << chunk;
                if (yes && zlibSaysWhole) {
                    EXPECT_TRUE(handed == streamed.handed) << c.name << ", pieces of " << piece;
                }
            }
        }
    }
}

TEST(InflateWholeBody, RoundTripsBelowAtAndAboveTheLimit)
{
    constexpr std::uint64_t kLimit = 4096;
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{20000}}) {
        const Bytes plain = RandomBytes(size, static_cast<unsigned>(size));
        const Bytes body = Compressed(plain);
        const auto declared = static_cast<std::uint32_t>(size);
        EXPECT_EQ(CanInflateWhole(body.size(), declared, kLimit),
                  corvid::CanInflateWhole(2, 1, 2) && body.size() <= kLimit && size <= kLimit)
            << size;
        const Outcome whole = Whole(body, declared, kLimit);
        EXPECT_EQ(whole.result, "produced " + std::to_string(size)) << size;
        EXPECT_TRUE(whole.handed == plain) << size;
    }
}

TEST(InflateWholeBody, OutputGoesToTheSinkInBoundedChunks)
{
    const Bytes plain = RandomBytes(1000, 7);
    const Bytes body = Compressed(plain);
    std::vector<std::size_t> chunks;
    EXPECT_EQ(InflateWholeBody(
                  body, 1000, [&](std::span<const std::uint8_t> chunk) { chunks.push_back(chunk.size()); }, 4096, 300),
              1000u);
    ASSERT_FALSE(chunks.empty());
    std::size_t total = 0;
    for (const std::size_t chunk : chunks) {
        EXPECT_GT(chunk, 0u);
        EXPECT_LE(chunk, 300u);
        total += chunk;
    }
    EXPECT_EQ(total, 1000u);
}

TEST(InflateWholeBody, DeclaredSizesAboveTheLimitAreNeverTried)
{
    // A hostile record may declare 4 GiB; nothing is allocated from it.
    EXPECT_FALSE(CanInflateWhole(100, UINT32_MAX));
    EXPECT_FALSE(CanInflateWhole(corvid::kWholeInflateLimit + 1, 100));
    EXPECT_FALSE(CanInflateWhole(100, std::uint64_t{corvid::kWholeInflateLimit} + 1));
    EXPECT_FALSE(CanInflateWhole(1, 100)); // no room for a header
    EXPECT_FALSE(CanInflateWhole(100, 0)); // nothing to produce
    const Bytes body = Compressed(RandomBytes(100, 3));
    EXPECT_EQ(Whole(body, UINT32_MAX, corvid::kWholeInflateLimit), Streamed(body, UINT32_MAX));
}

} // namespace
