// Data record bodies: compression exactly as compress() does it, whole or in slices, and a
// streaming inflate whose memory follows the real output, never a declared size.
#include "formats/data_record.h"

#include <zlib.h>
#if defined(CORVID_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#if CORVID_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string_view>

namespace corvid {

namespace {

// Owns an initialised inflate stream; ends it on every path out, including a throwing sink.
class InflateStream {
public:
    InflateStream()
    {
        const int result = inflateInit(&m_stream);
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK) throw InflateError("inflate could not start");
    }
    ~InflateStream() { inflateEnd(&m_stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    z_stream* operator->() { return &m_stream; }
    z_stream* Get() { return &m_stream; }

private:
    z_stream m_stream{};
};

} // namespace

int CompressBody(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out)
{
    out.clear();
    try {
        uLongf produced = compressBound(static_cast<uLong>(data.size()));
        out.resize(produced);
        // compress2 at Z_DEFAULT_COMPRESSION is exactly what compress() does; the archive's
        // bodies have always been made that way, and the packed bytes must not change.
        const int result =
            compress2(out.data(), &produced, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
        if (result != Z_OK) {
            out.clear();
            return result;
        }
        out.resize(produced);
        return Z_OK;
    } catch (const std::bad_alloc&) {
        out.clear();
        return Z_MEM_ERROR;
    }
}

#if CORVID_HAVE_LIBDEFLATE

bool FastDeflateAvailable() { return true; }

FastDeflater::FastDeflater()
    // Level 6: zlib's default level, so that --fast trades no size for its speed.
    : m_compressor(libdeflate_alloc_compressor(6))
{
    if (m_compressor == nullptr) throw std::bad_alloc();
}

FastDeflater::~FastDeflater() { libdeflate_free_compressor(m_compressor); }

int FastDeflater::Compress(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out)
{
    out.clear();
    try {
        out.resize(libdeflate_zlib_compress_bound(m_compressor, data.size()));
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    // With a buffer of the bound the stream always fits; 0 would mean it did not.
    const std::size_t produced =
        libdeflate_zlib_compress(m_compressor, data.data(), data.size(), out.data(), out.size());
    if (produced == 0) {
        out.clear();
        return Z_BUF_ERROR;
    }
    out.resize(produced);
    return Z_OK;
}

#else

bool FastDeflateAvailable() { return false; }

FastDeflater::FastDeflater() { throw std::logic_error("built without libdeflate: pack --fast is unavailable"); }

FastDeflater::~FastDeflater() = default;

int FastDeflater::Compress(std::span<const std::uint8_t>, std::vector<std::uint8_t>& out)
{
    out.clear();
    return Z_STREAM_ERROR;
}

#endif

namespace {

int DeflateStep(z_stream_s& stream, int flush) { return deflate(&stream, flush); }

// avail_out is 32 bits wide.
std::size_t ChunkSize(std::size_t wanted) { return std::max<std::size_t>(std::min<std::size_t>(wanted, UINT_MAX), 1); }

} // namespace

BodyDeflater::BodyDeflater(std::size_t chunkSize, Step step)
    : m_stream(std::make_unique<z_stream_s>()),
      m_chunkBytes(std::make_unique_for_overwrite<std::uint8_t[]>(ChunkSize(chunkSize))),
      m_chunk(m_chunkBytes.get(), ChunkSize(chunkSize)),
      m_step(step != nullptr ? step : &DeflateStep)
{
}

BodyDeflater::~BodyDeflater()
{
    if (m_initialised) deflateEnd(m_stream.get());
}

int BodyDeflater::Begin()
{
    m_used = 0;
    if (m_initialised) return deflateReset(m_stream.get());
    // deflateInit at Z_DEFAULT_COMPRESSION is what compress() sets up: windowBits 15,
    // memLevel 8, Z_DEFAULT_STRATEGY.
    const int result = deflateInit(m_stream.get(), Z_DEFAULT_COMPRESSION);
    m_initialised = result == Z_OK;
    return result;
}

int BodyDeflater::Feed(std::span<const std::uint8_t> input, bool last, const Sink& sink)
{
    z_stream& stream = *m_stream;
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = 0;
    std::size_t left = input.size();
    for (;;) {
        // avail_in is 32 bits wide: a larger input goes in as several.
        if (stream.avail_in == 0 && left > 0) {
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
            left -= stream.avail_in;
        }
        const bool finishing = last && left == 0;
        stream.next_out = m_chunk.data() + m_used;
        stream.avail_out = static_cast<uInt>(m_chunk.size() - m_used);

        const int result = m_step(stream, finishing ? Z_FINISH : Z_NO_FLUSH);
        m_used = m_chunk.size() - stream.avail_out;
        const bool inputTaken = stream.avail_in == 0 && left == 0;
        if (result == Z_STREAM_END) {
            if (m_used > 0) sink(std::span<const std::uint8_t>(m_chunk.data(), m_used));
            m_used = 0;
            return Z_OK;
        }
        // Z_BUF_ERROR: nothing to do, which without Z_FINISH means all input is taken.
        if (result != Z_OK && !(result == Z_BUF_ERROR && inputTaken && !finishing)) {
            m_used = 0;
            return result;
        }
        if (m_used == m_chunk.size()) {
            sink(std::span<const std::uint8_t>(m_chunk));
            m_used = 0;
        } else if (inputTaken && !finishing) {
            return Z_OK;
        }
    }
}

std::uint64_t InflateBody(std::span<const std::uint8_t> body, std::uint64_t maxOutput,
                          const std::function<void(std::span<const std::uint8_t>)>& sink, std::size_t chunkSize)
{
    std::size_t taken = 0;
    return InflateBody(
        body.size(),
        [&](std::size_t most) {
            const std::size_t slice = std::min(most, body.size() - taken);
            const auto piece = body.subspan(taken, slice);
            taken += slice;
            return piece;
        },
        maxOutput, sink, chunkSize);
}

std::uint64_t InflateBody(std::uint64_t bodySize,
                          const std::function<std::span<const std::uint8_t>(std::size_t)>& nextSlice,
                          std::uint64_t maxOutput, const std::function<void(std::span<const std::uint8_t>)>& sink,
                          std::size_t chunkSize)
{
    // A record with no body and nothing to produce is an empty file, not a stream.
    if (bodySize == 0 && maxOutput == 0) return 0;

    // One byte beyond maxOutput is enough to notice a stream that is longer than declared, so a
    // small record never gets a full chunk. avail_in and avail_out are 32 bits wide.
    const std::size_t chunk = std::max<std::size_t>(std::min<std::size_t>(chunkSize, UINT_MAX), 1);
    const std::uint64_t wanted = std::min<std::uint64_t>(chunk, std::min<std::uint64_t>(maxOutput, UINT_MAX) + 1);
    std::vector<std::uint8_t> output(static_cast<std::size_t>(wanted));

    InflateStream stream;
    std::uint64_t inputLeft = bodySize;
    std::uint64_t total = 0;

    for (;;) {
        if (stream->avail_in == 0 && inputLeft > 0) {
            const std::span<const std::uint8_t> slice =
                nextSlice(static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, chunk)));
            if (slice.empty() || slice.size() > inputLeft) throw InflateError("body source misbehaved");
            stream->next_in = const_cast<Bytef*>(slice.data());
            stream->avail_in = static_cast<uInt>(slice.size());
            inputLeft -= slice.size();
        }
        stream->next_out = output.data();
        stream->avail_out = static_cast<uInt>(output.size());

        const int result = inflate(stream.Get(), Z_NO_FLUSH);

        const std::size_t produced = output.size() - stream->avail_out;
        if (produced > 0) {
            if (produced > maxOutput - total) throw StreamTooLongError();
            total += produced;
            sink(std::span<const std::uint8_t>(output.data(), produced));
        }

        switch (result) {
        case Z_STREAM_END:
            // Bytes behind the end of the stream are ignored, as uncompress() ignores them.
            return total;
        case Z_OK: break;
        case Z_BUF_ERROR:
            // No progress was possible: the output chunk was empty before the call, so the input
            // must be used up while the stream still wants more.
            if (stream->avail_in == 0 && inputLeft == 0) throw StreamEndsEarlyError();
            throw InflateError("damaged stream");
        case Z_MEM_ERROR: throw std::bad_alloc();
        case Z_DATA_ERROR:
            // zlib checks the Adler-32 only once the deflate data has ended and all of it has
            // been produced; this is its one way of saying so.
            if (stream->msg != nullptr && std::string_view(stream->msg) == "incorrect data check") {
                throw ChecksumMismatchError();
            }
            throw InflateError("damaged stream");
        case Z_NEED_DICT:
        default: throw InflateError("damaged stream");
        }
    }
}

bool DeflateDataEnds(std::uint64_t bodySize, const std::function<std::span<const std::uint8_t>(std::size_t)>& nextSlice)
{
    constexpr std::size_t kSlice = std::size_t{1} << 18;
    constexpr std::uint64_t kHeader = 2;
    if (bodySize <= kHeader) return false;
    // Raw deflate (no header, no checksum) from behind the header.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{stream};
    std::vector<std::uint8_t> sink(kSlice);
    std::uint64_t inputLeft = bodySize;
    std::uint64_t skip = kHeader;
    for (;;) {
        if (stream.avail_in == 0) {
            if (inputLeft == 0) return false; // wants more than the body holds
            std::span<const std::uint8_t> slice =
                nextSlice(static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, kSlice)));
            if (slice.empty() || slice.size() > inputLeft) throw InflateError("body source misbehaved");
            inputLeft -= slice.size();
            const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, slice.size()));
            skip -= skipped;
            slice = slice.subspan(skipped);
            stream.next_in = const_cast<Bytef*>(slice.data());
            stream.avail_in = static_cast<uInt>(slice.size());
            if (slice.empty()) continue;
        }
        stream.next_out = sink.data();
        stream.avail_out = static_cast<uInt>(sink.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) return true;
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        if (result == Z_BUF_ERROR && stream.avail_in != 0) return false;
    }
}

namespace {

#if defined(CORVID_HAVE_ISAL)
// The zlib header as inflate() accepts it: deflate, a window of at most 32 KiB, no preset
// dictionary, the check bits right. ISA-L also takes windows above 32 KiB (CINFO 8 to 15), which
// zlib refuses ("invalid window size"); such a body goes to zlib.
bool ZlibAcceptsHeader(std::span<const std::uint8_t> body)
{
    const unsigned cmf = body[0];
    const unsigned flg = body[1];
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && (cmf * 256 + flg) % 31 == 0;
}

// One thread's decoder state and output buffer, reused from record to record.
struct WholeInflater {
    inflate_state state{};
    std::vector<std::uint8_t> output;
};

// Decodes `body` whole into the thread's buffer; true only when the stream ended, its checksum
// held and it produced exactly `declaredSize` bytes. Raises std::bad_alloc when the buffer cannot
// be had.
bool DecodeWhole(std::span<const std::uint8_t> body, std::uint32_t declaredSize, std::span<const std::uint8_t>& out)
{
    if (!ZlibAcceptsHeader(body)) return false;
    thread_local std::unique_ptr<WholeInflater> inflater;
    if (!inflater) inflater = std::make_unique<WholeInflater>();
    if (inflater->output.size() < declaredSize) inflater->output.resize(declaredSize);

    inflate_state& state = inflater->state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    state.next_in = const_cast<std::uint8_t*>(body.data());
    state.avail_in = static_cast<std::uint32_t>(body.size());
    state.next_out = inflater->output.data();
    state.avail_out = declaredSize;
    const int result = isal_inflate_stateless(&state);
    if (result != ISAL_DECOMP_OK || state.block_state != ISAL_BLOCK_FINISH || state.total_out != declaredSize) {
        return false;
    }
    out = std::span<const std::uint8_t>(inflater->output.data(), declaredSize);
    return true;
}
#endif

} // namespace

bool CanInflateWhole(std::uint64_t bodySize, std::uint64_t declaredSize, std::uint64_t limit)
{
#if defined(CORVID_HAVE_ISAL)
    // avail_in and avail_out are 32 bits wide; 2 bytes is the smallest body with a zlib header.
    return bodySize >= 2 && declaredSize >= 1 && bodySize <= limit && declaredSize <= limit && limit <= UINT32_MAX;
#else
    (void)bodySize;
    (void)declaredSize;
    (void)limit;
    return false;
#endif
}

std::uint64_t InflateWholeBody(std::span<const std::uint8_t> body, std::uint32_t declaredSize,
                               const std::function<void(std::span<const std::uint8_t>)>& sink, std::uint64_t limit,
                               std::size_t chunkSize)
{
#if defined(CORVID_HAVE_ISAL)
    if (CanInflateWhole(body.size(), declaredSize, limit)) {
        std::span<const std::uint8_t> out;
        bool decoded = false;
        try {
            decoded = DecodeWhole(body, declaredSize, out);
        } catch (const std::bad_alloc&) {
            decoded = false; // zlib streams it in a chunk instead
        }
        if (decoded) {
            const std::size_t chunk = std::max<std::size_t>(chunkSize, 1);
            for (std::size_t at = 0; at < out.size(); at += chunk) {
                sink(out.subspan(at, std::min(chunk, out.size() - at)));
            }
            return out.size();
        }
    }
#endif
    (void)limit;
    return InflateBody(body, declaredSize, sink, chunkSize);
}

bool InflatesExactly(std::uint64_t bodySize, const std::function<std::span<const std::uint8_t>(std::size_t)>& nextSlice,
                     std::uint32_t declaredSize, const std::function<void(std::span<const std::uint8_t>)>& sink,
                     std::size_t chunkSize)
{
    // No body and nothing to produce is an empty file, as InflateBody takes it.
    if (bodySize == 0) return declaredSize == 0;
#if defined(CORVID_HAVE_ISAL)
    if (bodySize < 2) return false;
    // The decoder's state (its window and buffers, some 50 KiB) and the output chunk are the
    // thread's own, kept for the next record.
    struct StreamInflater {
        inflate_state state{};
        std::vector<std::uint8_t> output;
    };
    thread_local std::unique_ptr<StreamInflater> inflater;
    if (!inflater) inflater = std::make_unique<StreamInflater>();
    // One byte beyond the declared size is enough to notice a longer stream.
    const std::size_t chunk = std::max<std::size_t>(std::min<std::size_t>(chunkSize, UINT32_MAX), 1);
    const std::size_t outputSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk, std::uint64_t{declaredSize} + 1));
    if (inflater->output.size() < outputSize) inflater->output.resize(outputSize);

    inflate_state& state = inflater->state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    std::uint64_t inputLeft = bodySize;
    std::uint64_t total = 0;
    // ISA-L reads the zlib header itself but takes windows zlib refuses: the header is checked
    // as zlib checks it as soon as both its bytes are in (a source may hand over one at a time).
    std::uint8_t header[2] = {};
    std::size_t headerSeen = 0;
    for (;;) {
        if (state.avail_in == 0 && inputLeft > 0) {
            const std::span<const std::uint8_t> slice =
                nextSlice(static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, chunk)));
            if (slice.empty() || slice.size() > inputLeft) return false;
            for (std::size_t i = 0; headerSeen < 2 && i < slice.size(); ++i) {
                header[headerSeen++] = slice[i];
                if (headerSeen == 2 && !ZlibAcceptsHeader(header)) return false;
            }
            state.next_in = const_cast<std::uint8_t*>(slice.data());
            state.avail_in = static_cast<std::uint32_t>(slice.size());
            inputLeft -= slice.size();
        }
        const std::uint32_t inputBefore = state.avail_in;
        state.next_out = inflater->output.data();
        state.avail_out = static_cast<std::uint32_t>(outputSize);
        if (isal_inflate(&state) != ISAL_DECOMP_OK) return false; // damaged, or a wrong Adler-32
        const std::size_t produced = outputSize - state.avail_out;
        if (produced > declaredSize - total) return false;
        if (produced > 0) {
            total += produced;
            sink(std::span<const std::uint8_t>(inflater->output.data(), produced));
        }
        // Finished: the final block and the Adler-32 behind it read and checked. Bytes behind
        // the stream are ignored, as uncompress() ignores them.
        if (state.block_state == ISAL_BLOCK_FINISH) return total == declaredSize;
        // Nothing produced and nothing taken: the input is used up while the stream, or its
        // checksum, goes on (a cut record).
        if (produced == 0 && state.avail_in == inputBefore) return false;
    }
#else
    try {
        return InflateBody(bodySize, nextSlice, declaredSize, sink, chunkSize) == declaredSize;
    } catch (const InflateError&) {
        return false;
    }
#endif
}

} // namespace corvid
