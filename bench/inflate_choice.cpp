// Measures the inflates Debian packages on the records of an archive made by `corvidpak pack`:
// zlib streaming as the unpack does it (corvid::InflateBody, 256 KiB chunks), zlib's uncompress()
// and libdeflate's libdeflate_zlib_decompress() into a buffer of the declared size, and ISA-L's
// isal_inflate() with the zlib wrapper (ISAL_ZLIB), streaming in 256 KiB chunks and whole-buffer.
// Every record of the data file is inflated by each decoder in turn, once per round; the figure is
// the median over the rounds of output MB/s (MB = 10^6 bytes), for all records and per band of
// declared size. Not a test: bench/README.md ("Choosing the inflate") keeps what it printed.
//
//     corvid_inflate_choice DATA.PAK [ROUNDS]      (ROUNDS defaults to 5)
#include "formats/data_record.h"

#include <zlib.h>
#if defined(CORVID_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif
#if defined(CORVID_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Reads the whole archive into memory and cuts it into records that point into that buffer, then
// tallies bytes and records per size band. The decoders are closures that share output buffers and
// decompressor objects, so they run one after another, never at once. Each run is timed alone and
// its seconds are added under decoder, round and band, from which the closing table takes its
// medians. A decoder that returns anything but the declared size ends the program, so the table
// appears only when every run produced the right number of bytes.
struct Record {
    std::uint32_t uncompressed = 0;
    // Points into main's `data` vector and owns nothing, so that vector must outlive the records
    // and never be resized.
    std::span<const std::uint8_t> body;
};

// Reads a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The caller must have checked that four bytes are there. The bytes 00 00 04 00 give
// 0x00040000, which is 262144.
std::uint32_t GetU32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; a plain uint8_t would become a signed int, and a high
    // byte of 0x80 or more would land in its sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Bands of declared size; a record goes into the first whose limit it does not exceed.
struct Band {
    const char* name;
    std::uint64_t limit;
};
// The limits must ascend and the last must stay UINT64_MAX, because BandOf stops only at a limit
// that is large enough.
constexpr Band kBands[] = {
    {"<= 64 KiB", std::uint64_t{64} << 10},
    {"64 KiB - 1 MiB", std::uint64_t{1} << 20},
    {"1 - 2 MiB", std::uint64_t{2} << 20},
    {"2 - 4 MiB", std::uint64_t{4} << 20},
    {"> 4 MiB", UINT64_MAX},
};
// Doubles as the index of the total behind the bands in `seconds` and in the printed rows.
constexpr std::size_t kBandCount = std::size(kBands);

// Limits are inclusive: 65536 stays in band 0, while 65537 exceeds the first limit and goes to
// band 1.
std::size_t BandOf(std::uint32_t size)
{
    std::size_t band = 0;
    while (size > kBands[band].limit) ++band;
    return band;
}

// A decoder: inflates one record, returns the bytes it produced (or -1 on an error).
struct Decoder {
    const char* name;
    // The result is a long long so that -1 stays distinct from every 32-bit size.
    std::function<long long(const Record&)> run;
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "corvid_inflate_choice: %s\n", what.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: corvid_inflate_choice DATA.PAK [ROUNDS]\n");
        return 2;
    }
    // atoi gives 0 for text that is no number, and max raises that to one round, so the median
    // below always has a time to pick.
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;

    std::ifstream in(argv[1], std::ios::binary);
    if (!in) Fail(std::string("cannot open ") + argv[1]);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration. The stream buffer iterators take every byte, whitespace included.
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // The data file: a 4-byte header, then the records back to back.
    std::vector<Record> records;
    std::size_t at = 4;
    // Eight bytes are the two sizes before each body. A rest of one to seven bytes leaves the loop
    // and is caught by the check after it, as is a file shorter than the header.
    while (at + 8 <= data.size()) {
        const std::uint32_t uncompressed = GetU32(data.data() + at);
        const std::uint32_t compressed = GetU32(data.data() + at + 4);
        // The loop condition keeps this subtraction from wrapping. With 100 bytes in the file and
        // a record at 4, the body may take at most 88.
        if (compressed > data.size() - at - 8) Fail("a record reaches past the end of the data file");
        records.push_back({uncompressed, std::span<const std::uint8_t>(data.data() + at + 8, compressed)});
        at += 8 + std::size_t{compressed};
    }
    if (at != data.size()) Fail("bytes left over behind the last record");

    std::uint64_t bandBytes[kBandCount] = {};
    std::uint64_t bandRecords[kBandCount] = {};
    std::uint64_t bandCompressed[kBandCount] = {};
    std::uint32_t largest = 0;
    for (const Record& record : records) {
        const std::size_t band = BandOf(record.uncompressed);
        bandBytes[band] += record.uncompressed;
        bandCompressed[band] += record.body.size();
        ++bandRecords[band];
        largest = std::max(largest, record.uncompressed);
    }

    // Sized for the largest record, so any declared size fits, and allocated here so that no
    // decoder's time includes it.
    std::vector<std::uint8_t> whole(largest); // the whole-buffer decoders' output, reused
    constexpr std::size_t kChunk = std::size_t{1} << 18;
    std::vector<std::uint8_t> chunk(kChunk); // the streaming decoders' output, reused

    std::vector<Decoder> decoders;
    // The empty callback discards the output. A thrown InflateError becomes -1, so the timing loop
    // can report it under the decoder's name.
    decoders.push_back({"zlib stream", [](const Record& r) -> long long {
                            try {
                                return static_cast<long long>(
                                    corvid::InflateBody(r.body, r.uncompressed, [](std::span<const std::uint8_t>) {}));
                            } catch (const corvid::InflateError&) {
                                return -1;
                            }
                        }});
    decoders.push_back({"zlib whole", [&whole](const Record& r) -> long long {
                            // Goes in as the room available and comes back as the bytes written,
                            // so it has to be set anew for each record.
                            uLongf produced = r.uncompressed;
                            uLong taken = static_cast<uLong>(r.body.size());
                            const int result = uncompress2(whole.data(), &produced, r.body.data(), &taken);
                            return result == Z_OK ? static_cast<long long>(produced) : -1;
                        }});
#if defined(CORVID_HAVE_LIBDEFLATE)
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> deflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!deflater) Fail("libdeflate_alloc_decompressor failed");
    decoders.push_back({"libdeflate whole", [&whole, &deflater](const Record& r) -> long long {
                            // With a null pointer for the actual size, libdeflate reports success
                            // only when the output fills the given size exactly. That is why the
                            // declared size can be returned as the count.
                            const libdeflate_result result = libdeflate_zlib_decompress(
                                deflater.get(), r.body.data(), r.body.size(), whole.data(), r.uncompressed, nullptr);
                            return result == LIBDEFLATE_SUCCESS ? static_cast<long long>(r.uncompressed) : -1;
                        }});
#endif
#if defined(CORVID_HAVE_ISAL)
    // Both ISA-L decoders use this one state, so each has to initialise it before every record.
    auto isal = std::make_unique<inflate_state>();
    decoders.push_back({"ISA-L stream", [&isal, &chunk](const Record& r) -> long long {
                            inflate_state& state = *isal;
                            // Must come before the fields below are set, because it resets them.
                            isal_inflate_init(&state);
                            state.crc_flag = ISAL_ZLIB;
                            state.next_in = const_cast<std::uint8_t*>(r.body.data());
                            state.avail_in = static_cast<std::uint32_t>(r.body.size());
                            long long total = 0;
                            // Each pass offers the whole chunk again, overwriting the last output.
                            // A record of 600000 bytes needs at least three passes: two full ones
                            // of 262144 and one of 75712.
                            while (state.block_state != ISAL_BLOCK_FINISH) {
                                state.next_out = chunk.data();
                                state.avail_out = static_cast<std::uint32_t>(chunk.size());
                                const int result = isal_inflate(&state);
                                const std::size_t produced = chunk.size() - state.avail_out;
                                total += static_cast<long long>(produced);
                                if (result != ISAL_DECOMP_OK || total > r.uncompressed) return -1;
                                // ISA-L also returns OK when the input has run out. Without this
                                // check a truncated body would keep the loop going forever.
                                if (produced == 0 && state.block_state != ISAL_BLOCK_FINISH) return -1;
                            }
                            return total;
                        }});
    decoders.push_back({"ISA-L whole", [&isal, &whole](const Record& r) -> long long {
                            inflate_state& state = *isal;
                            isal_inflate_init(&state);
                            state.crc_flag = ISAL_ZLIB;
                            state.next_in = const_cast<std::uint8_t*>(r.body.data());
                            state.avail_in = static_cast<std::uint32_t>(r.body.size());
                            state.next_out = whole.data();
                            // The limit is the record's declared size, not the buffer's, so a
                            // longer stream fails instead of running on into the spare room.
                            state.avail_out = r.uncompressed;
                            const int result = isal_inflate_stateless(&state);
                            return result == ISAL_DECOMP_OK ? static_cast<long long>(state.total_out) : -1;
                        }});
#endif

    // seconds[decoder][round][band]; the last band index is the total.
    std::vector<std::vector<std::vector<double>>> seconds(
        decoders.size(), std::vector<std::vector<double>>(rounds, std::vector<double>(kBandCount + 1, 0.0)));
    using Clock = std::chrono::steady_clock;
    // With rounds outermost, a passing slowdown of the machine tends to hit one round of several
    // decoders rather than every round of one.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t d = 0; d < decoders.size(); ++d) {
            for (const Record& record : records) {
                const auto start = Clock::now();
                const long long produced = decoders[d].run(record);
                const double taken = std::chrono::duration<double>(Clock::now() - start).count();
                // Checked after the clock has stopped, so the comparison costs no decoder any
                // time.
                if (produced != record.uncompressed) {
                    Fail(std::string(decoders[d].name) + " gave " + std::to_string(produced) +
                         " bytes for a record of " + std::to_string(record.uncompressed));
                }
                seconds[d][round][BandOf(record.uncompressed)] += taken;
                seconds[d][round][kBandCount] += taken;
            }
        }
    }

    std::uint64_t totalBytes = 0;
    std::uint64_t totalCompressed = 0;
    for (std::size_t band = 0; band < kBandCount; ++band) {
        totalBytes += bandBytes[band];
        totalCompressed += bandCompressed[band];
    }
    std::printf("%s: %zu records, %llu bytes inflated (%llu compressed); median of %d rounds, output MB/s "
                "(MB = 10^6 bytes)\n\n",
                argv[1], records.size(), static_cast<unsigned long long>(totalBytes),
                static_cast<unsigned long long>(totalCompressed), rounds);
    std::printf("%-18s", "band (declared)");
    for (const Decoder& decoder : decoders) std::printf("%18s", decoder.name);
    std::printf("%10s%14s\n", "records", "MB out");
    // Runs one step past the bands to print the "all" row from the total's slot.
    for (std::size_t band = 0; band <= kBandCount; ++band) {
        const std::uint64_t bytes = band < kBandCount ? bandBytes[band] : totalBytes;
        const std::uint64_t count = band < kBandCount ? bandRecords[band] : records.size();
        std::printf("%-18s", band < kBandCount ? kBands[band].name : "all");
        for (std::size_t d = 0; d < decoders.size(); ++d) {
            std::vector<double> times;
            for (int round = 0; round < rounds; ++round) times.push_back(seconds[d][round][band]);
            std::ranges::sort(times);
            // For an even number of rounds this takes the lower middle: index 2 of five times,
            // index 1 of four.
            const double median = times[(times.size() - 1) / 2];
            // An empty band has no time to divide by, so it gets a dash.
            if (count == 0 || median <= 0) {
                std::printf("%18s", "-");
            } else {
                // 50,000,000 bytes with a median of 0.125 s print as 400.0.
                std::printf("%18.1f", static_cast<double>(bytes) / 1e6 / median);
            }
        }
        std::printf("%10llu%14.1f\n", static_cast<unsigned long long>(count), static_cast<double>(bytes) / 1e6);
    }
    return 0;
}
