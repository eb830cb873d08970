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

// Compresses `data` into one complete zlib stream exactly as compress() does at the default
// level. Returns the zlib result (Z_OK, or Z_MEM_ERROR when memory ran out); on success `out`
// holds the stream.
int CompressBody(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// Inflates `body`, which must hold one complete zlib stream, handing the output to `sink` in
// chunks of at most `chunkSize` bytes. Produces at most `maxOutput` bytes: a stream that would
// produce more raises InflateError ("longer than declared"). A damaged stream, a checksum
// mismatch or a stream that ends before its end raise InflateError too. A stream that ends
// correctly before `maxOutput` is fine. Returns the number of bytes produced.
std::uint64_t InflateBody(std::span<const std::uint8_t> body, std::uint64_t maxOutput,
                          const std::function<void(std::span<const std::uint8_t>)>& sink,
                          std::size_t chunkSize = 1u << 18);

} // namespace corvid
