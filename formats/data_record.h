// Data records: 8 bytes of sizes followed by one zlib stream. Compression uses zlib's
// compress() at the default level; inflation streams the output in chunks so that memory
// follows the real data, never a declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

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

// Compresses `data` into one complete zlib stream exactly as compress() does at the default
// level. Returns the zlib result (Z_OK, or Z_MEM_ERROR when memory ran out); on success `out`
// holds the stream.
int CompressBody(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// Inflates `body`, which must hold one complete zlib stream, handing the output to `sink` in
// chunks of at most `chunkSize` bytes. Produces at most `maxOutput` bytes: a stream that would
// produce more raises StreamTooLongError. A damaged stream, a checksum
// mismatch or a stream that ends before its end raise InflateError too. A stream that ends
// correctly before `maxOutput` is fine. Returns the number of bytes produced.
std::uint64_t InflateBody(std::span<const std::uint8_t> body, std::uint64_t maxOutput,
                          const std::function<void(std::span<const std::uint8_t>)>& sink,
                          std::size_t chunkSize = 1u << 18);

// The same for a body that is not held in memory: `nextSlice(n)` hands over the next at most n
// (n ≥ 1) of the body's `bodySize` bytes (it may raise, e.g. CFileException on a read error).
// Input and output both stay within `chunkSize` bytes of memory.
std::uint64_t InflateBody(std::uint64_t bodySize,
                          const std::function<std::span<const std::uint8_t>(std::size_t)>& nextSlice,
                          std::uint64_t maxOutput,
                          const std::function<void(std::span<const std::uint8_t>)>& sink,
                          std::size_t chunkSize = 1u << 18);

} // namespace corvid
