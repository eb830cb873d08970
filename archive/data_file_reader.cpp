// Data records read within the data file's bounds and inflated whole or streamed.
#include "archive/data_file_reader.h"

#include "formats/layout.h"
#include "res/strings.h"

#include <new>
#include <vector>

namespace corvid {

namespace {

// The `nextSlice` of the streaming inflaters for a record's body: its bytes from the start, each
// slice read at its place in `file` into `buffer`.
auto BodySlices(const CFile& file, const DataRecord& record, std::vector<std::uint8_t>& buffer)
{
    return [&file, &buffer,
            position = std::uint64_t{record.offset} + layout::kRecordHeaderSize](std::size_t most) mutable {
        if (buffer.size() < most) buffer.resize(most);
        file.ReadExactlyAt(position, buffer.data(), most);
        position += most;
        return std::span<const std::uint8_t>(buffer.data(), most);
    };
}

} // namespace

DataFileReader::DataFileReader(CFile& file) : m_file(file), m_length(file.GetLength()) {}

bool DataFileReader::ReadSizes(std::uint32_t offset, DataRecord& record) const
{
    // Both sides are at most 2^32 + 2^32 + 8, far from overflowing 64 bits.
    const std::uint64_t bodyOffset = std::uint64_t{offset} + layout::kRecordHeaderSize;
    if (bodyOffset > m_length) return false;

    std::uint8_t sizes[layout::kRecordHeaderSize];
    m_file.ReadExactlyAt(offset, sizes, sizeof sizes);
    const std::uint32_t uncompressed = layout::GetU32(sizes + layout::kRecordUncompressedSizeOffset);
    const std::uint32_t compressed = layout::GetU32(sizes + layout::kRecordCompressedSizeOffset);
    record.offset = offset;
    record.uncompressedSize = uncompressed;
    record.bodyPastEnd = compressed > m_length - bodyOffset;
    record.compressedSize = record.bodyPastEnd ? static_cast<std::uint32_t>(m_length - bodyOffset) : compressed;
    return true;
}

std::uint64_t DataFileReader::Inflate(const DataRecord& record,
                                      const std::function<void(std::span<const std::uint8_t>)>& sink,
                                      InflateNotes* notes) const
{
    std::uint64_t produced = 0;
    const auto counted = [&](std::span<const std::uint8_t> chunk) {
        produced += chunk.size();
        sink(chunk);
    };
    try {
        return InflateStrictly(record, counted);
    } catch (const ChecksumMismatchError&) {
        // The checksum comes after the data: all of it was produced.
        if (notes == nullptr || produced != record.uncompressedSize) throw;
        notes->checksum = InflateNotes::Checksum::Wrong;
        return produced;
    } catch (const StreamEndsEarlyError&) {
        // Whole output, and the deflate data ran to its end: only the checksum behind it is
        // missing (or cut off).
        std::vector<std::uint8_t> slice;
        if (notes == nullptr || produced != record.uncompressedSize ||
            !DeflateDataEnds(record.compressedSize, BodySlices(m_file, record, slice))) {
            throw;
        }
        notes->checksum = InflateNotes::Checksum::Missing;
        return produced;
    }
}

bool DataFileReader::InflatesExactly(const DataRecord& record,
                                     const std::function<void(std::span<const std::uint8_t>)>& sink) const
{
    if (CanInflateWhole(record.compressedSize, record.uncompressedSize)) {
        try {
            return InflateStrictly(record, sink) == record.uncompressedSize;
        } catch (const InflateError&) {
            return false;
        }
    }
    std::vector<std::uint8_t> slice;
    return corvid::InflatesExactly(record.compressedSize, BodySlices(m_file, record, slice), record.uncompressedSize,
                                   sink, std::size_t{1} << 20);
}

bool DataFileReader::ReadBody(const DataRecord& record, std::uint32_t from, std::span<std::uint8_t> out) const
{
    // compressedSize was clamped to the data file's end by ReadSizes, so a run inside the body
    // lies inside the file; 64 bits keep the sum from wrapping.
    if (std::uint64_t{from} + out.size() > record.compressedSize) return false;
    m_file.ReadExactlyAt(std::uint64_t{record.offset} + layout::kRecordHeaderSize + from, out.data(), out.size());
    return true;
}

CString RecordWarning(const DataRecord& record, const InflateNotes& notes, const RecordWarningTexts& texts)
{
    if (record.bodyPastEnd) return texts.bodyPastEnd;
    switch (notes.checksum) {
    case InflateNotes::Checksum::Wrong: return texts.checksumWrong;
    case InflateNotes::Checksum::Missing: return texts.checksumMissing;
    case InflateNotes::Checksum::Good: break;
    }
    return {};
}

CString RecordWarning(const DataRecord& record, const InflateNotes& notes)
{
    return RecordWarning(record, notes, {text::kWarnBodyPastEnd, text::kWarnChecksumWrong, text::kWarnChecksumMissing});
}

CString InflateFailureReason(const DataRecord& record, const InflateError& error)
{
    if (record.bodyPastEnd) return text::kReasonRecordOutside;
    if (dynamic_cast<const StreamTooLongError*>(&error) != nullptr) return text::kReasonStreamTooLong;
    return text::kReasonBadStream;
}

std::uint64_t DataFileReader::InflateStrictly(const DataRecord& record,
                                              const std::function<void(std::span<const std::uint8_t>)>& sink) const
{
    std::uint64_t position = std::uint64_t{record.offset} + layout::kRecordHeaderSize;
    if (CanInflateWhole(record.compressedSize, record.uncompressedSize)) {
        // A small record is read in one piece into the thread's body buffer (at most
        // kWholeInflateLimit, kept for the next record) and inflated whole. When it cannot be
        // read or held, the streaming path below meets the same error, or none, as before.
        thread_local std::vector<std::uint8_t> body;
        bool read = false;
        try {
            if (body.size() < record.compressedSize) body.resize(record.compressedSize);
            m_file.ReadExactlyAt(position, body.data(), record.compressedSize);
            read = true;
        } catch (const CFileException&) {
        } catch (const std::bad_alloc&) {
        }
        if (read) {
            return InflateWholeBody(std::span<const std::uint8_t>(body.data(), record.compressedSize),
                                    record.uncompressedSize, sink);
        }
    }
    std::vector<std::uint8_t> slice; // the body's bytes on their way to zlib
    return InflateBody(record.compressedSize, BodySlices(m_file, record, slice), record.uncompressedSize, sink);
}

} // namespace corvid
