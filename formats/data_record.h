// Data records: 8 bytes of sizes followed by one zlib stream. Compression makes exactly the
// stream zlib's compress() makes at the default level, whole or in slices (or, for pack --fast,
// libdeflate's stream at the same level); inflation streams the output in chunks so that memory
// follows the real data, never a declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

struct z_stream_s;
struct libdeflate_compressor;

namespace corvid {

class InflateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stream would produce more than the record declares.
class StreamTooLongError : public InflateError {
public:
    StreamTooLongError() : InflateError("longer than declared") {}
};

// Everything the stream holds was produced, but its Adler-32 does not match it.
class ChecksumMismatchError : public InflateError {
public:
    ChecksumMismatchError() : InflateError("checksum mismatch") {}
};

// The body ended while the stream still wanted input (a cut stream, or one whose deflate data
// is whole but whose checksum is missing: see DeflateDataEnds).
class StreamEndsEarlyError : public InflateError {
public:
    StreamEndsEarlyError() : InflateError("stream ends early") {}
};

// Compresses `data` into one complete zlib stream exactly as compress() does at the default
// level. Returns the zlib result (Z_OK, or Z_MEM_ERROR when memory ran out); on success `out`
// holds the stream.
int CompressBody(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// Deflates one body after another, each fed in slices, into chunks of at most `chunkSize`
// bytes. The stream is set up as compress() sets it up (deflateInit at the default level:
// windowBits 15, memLevel 8, the default strategy) and fed without flushes, so each body is
// byte for byte what compress() makes of the whole input, however the input is sliced. The
// stream's state is kept from body to body (deflateReset) rather than set up again.
class BodyDeflater {
public:
    // One call of deflate(); tests put a failing one in its place.
    using Step = int (*)(z_stream_s& stream, int flush);
    using Sink = std::function<void(std::span<const std::uint8_t>)>;

    explicit BodyDeflater(std::size_t chunkSize = std::size_t{1} << 18, Step step = nullptr);
    ~BodyDeflater();
    BodyDeflater(const BodyDeflater&) = delete;
    BodyDeflater& operator=(const BodyDeflater&) = delete;

    // Starts a new body. Returns Z_OK, or the zlib error (Z_MEM_ERROR) when the stream could not
    // be set up; the deflater is then unusable until the next Begin().
    int Begin();
    // Deflates `input`, and ends the stream when `last`. Every chunk that fills up goes to
    // `sink`, and when `last` the rest of the stream too (so the last chunk may be short).
    // Returns Z_OK, or the zlib error of the step that failed; the body is lost then.
    int Feed(std::span<const std::uint8_t> input, bool last, const Sink& sink);

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_initialised = false;
    // Not zero-filled: deflate writes each byte before it is handed over, and a pack of small
    // files would otherwise touch every page of every worker's chunk.
    std::unique_ptr<std::uint8_t[]> m_chunkBytes;
    std::span<std::uint8_t> m_chunk; // m_chunkBytes with its size
    std::size_t m_used = 0; // bytes of m_chunk holding output not yet handed over
    Step m_step;
};

// Whether this build can make the fast bodies of `corvidpak pack --fast` (it has libdeflate).
bool FastDeflateAvailable();

// Compresses whole buffers with libdeflate at level 6 into complete zlib streams, for `pack
// --fast`: every zlib reader inflates them, but their bytes differ from compress()'s (and may
// change with libdeflate's version), so they are never the default. One per thread, reused; it
// holds libdeflate's compressor (about 0.5 MiB at level 6) for its whole life.
class FastDeflater {
public:
    // Raises std::bad_alloc when the compressor cannot be allocated, and std::logic_error in a
    // build without libdeflate (FastDeflateAvailable() is false).
    FastDeflater();
    ~FastDeflater();
    FastDeflater(const FastDeflater&) = delete;
    FastDeflater& operator=(const FastDeflater&) = delete;

    // Compresses `data` into one complete zlib stream. Returns Z_OK, or Z_MEM_ERROR when memory
    // ran out; on success `out` holds the stream (its capacity is kept for the next call).
    int Compress(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

private:
    libdeflate_compressor* m_compressor = nullptr;
};

// Inflates `body`, which must hold one complete zlib stream, handing the output to `sink` in
// chunks of at most `chunkSize` bytes. Produces at most `maxOutput` bytes: a stream that would
// produce more raises StreamTooLongError. A damaged stream, a checksum
// mismatch or a stream that ends before its end raise InflateError too. A stream that ends
// correctly before `maxOutput` is fine. Returns the number of bytes produced.
std::uint64_t InflateBody(std::span<const std::uint8_t> body, std::uint64_t maxOutput,
                          const std::function<void(std::span<const std::uint8_t>)>& sink,
                          std::size_t chunkSize = 1u << 18);

// True when the body's deflate data, behind its 2-byte zlib header, runs to its final block
// within the body, whatever follows it (the Adler-32 may be missing or cut). Produces nothing;
// `nextSlice` as for InflateBody.
bool DeflateDataEnds(std::uint64_t bodySize,
                     const std::function<std::span<const std::uint8_t>(std::size_t)>& nextSlice);

// The same for a body that is not held in memory: `nextSlice(n)` hands over the next at most n
// (n ≥ 1) of the body's `bodySize` bytes (it may raise, e.g. CFileException on a read error).
// Input and output both stay within `chunkSize` bytes of memory.
std::uint64_t InflateBody(std::uint64_t bodySize,
                          const std::function<std::span<const std::uint8_t>(std::size_t)>& nextSlice,
                          std::uint64_t maxOutput, const std::function<void(std::span<const std::uint8_t>)>& sink,
                          std::size_t chunkSize = 1u << 18);

// Records whose compressed body and declared uncompressed size are both at most this are inflated
// whole, in one call of ISA-L's isal_inflate_stateless() into a buffer of the declared size (about
// twice zlib's speed on such records: bench/README.md, "Choosing the inflate"); larger ones are
// streamed through zlib so that memory stays bounded. A thread that inflated such a record keeps
// up to twice this much (body and output) for the next one: 4 MiB per thread at most.
inline constexpr std::uint32_t kWholeInflateLimit = std::uint32_t{2} << 20; // 2 MiB

// Whether InflateWholeBody would try the whole-buffer decoder on a record of these sizes: both
// at most `limit`, something declared, a body of at least a zlib header, and ISA-L built in.
bool CanInflateWhole(std::uint64_t bodySize, std::uint64_t declaredSize, std::uint64_t limit = kWholeInflateLimit);

// InflateBody(body, declaredSize, sink, chunkSize) with the same outcome in every case, faster:
// when CanInflateWhole, the body is first decoded whole, and that result is used only when the
// decoder succeeds (zlib header as zlib accepts it, stream ended, Adler-32 right) and produced
// exactly `declaredSize` bytes; the output then goes to `sink` in chunks of at most `chunkSize`.
// Every other case (a damaged stream, one shorter or longer than declared, no memory for the
// buffer) runs InflateBody itself, so errors, messages and the bytes handed over are today's.
std::uint64_t InflateWholeBody(std::span<const std::uint8_t> body, std::uint32_t declaredSize,
                               const std::function<void(std::span<const std::uint8_t>)>& sink,
                               std::uint64_t limit = kWholeInflateLimit, std::size_t chunkSize = 1u << 18);

// Whether `body` inflates to exactly `declaredSize` bytes with a right Adler-32, answered by the
// fastest decoder this build has (ISA-L, streaming; zlib without it), for a caller that only
// needs the yes or no and the output, not the reason. `nextSlice` and `sink` as for the
// streaming InflateBody; memory stays within about two chunks. False for a damaged, cut, short
// or long stream, for a header zlib refuses (ISA-L alone takes windows above 32 KiB), and for
// a stream ISA-L refuses although zlib would take it (no encoder is known to write one): `sink`
// may have had part of the output then. Exceptions of `nextSlice` and `sink` go through;
// std::bad_alloc when the decoder cannot be had.
bool InflatesExactly(std::uint64_t bodySize, const std::function<std::span<const std::uint8_t>(std::size_t)>& nextSlice,
                     std::uint32_t declaredSize, const std::function<void(std::span<const std::uint8_t>)>& sink,
                     std::size_t chunkSize = 1u << 18);

} // namespace corvid
