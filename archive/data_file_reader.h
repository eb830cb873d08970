// Reading data records from a data file, each checked against the file's real length before a
// byte of it is read, and the texts for a record that breaks a rule or cannot be inflated.
#pragma once

#include "formats/data_record.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/text.h"

#include <cstdint>
#include <functional>
#include <span>

namespace corvid {

// A data record's place and sizes, as DataFileReader::ReadSizes found them.
struct DataRecord {
    std::uint32_t offset = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t compressedSize = 0; // clamped to the data file's end when bodyPastEnd
    bool bodyPastEnd = false;         // the stored compressed size reaches past the data file's end
};

// What a record's inflation found that a reader of the format passes over: the bytes are all
// there and right by their size, but the archive breaks a rule.
struct InflateNotes {
    enum class Checksum { Good, Wrong, Missing };
    Checksum checksum = Checksum::Good;
};

// Reads data records from one open data file. The file's length is taken once, when the reader
// is made; every record is checked against it before a byte of it is read. A record up to
// kWholeInflateLimit (2 MiB, body and declared size) is read whole and inflated in one call
// (InflateWholeBody, with the streaming path's outcomes); larger bodies are streamed. Memory stays
// within twice that limit per thread whatever a record declares. Reads are positioned and the
// buffers are the thread's own, so several threads may read and inflate records of one reader at
// once.
class DataFileReader {
public:
    // Raises CFileException when the length cannot be taken.
    explicit DataFileReader(CFile& file);

    std::uint64_t Length() const { return m_length; }

    // Reads the sizes of the record at `offset`. Returns false when the record's 8 bytes of
    // sizes do not lie wholly inside the data file. A body that reaches past the end is taken
    // up to the end, and marked (bodyPastEnd): its stream may well end inside. Raises
    // CFileException when the file cannot be read (it may have shrunk since).
    bool ReadSizes(std::uint32_t offset, DataRecord& record) const;

    // Inflates the body of a record that ReadSizes accepted, handing the output to `sink` in
    // chunks, at most its declared uncompressed size; returns the bytes produced. Raises
    // InflateError (StreamTooLongError when it would produce more), CFileException on a read
    // error, std::bad_alloc when memory runs out.
    // With `notes`, a stream whose output is whole (its declared size) but whose Adler-32 is
    // wrong or missing is not an error: the notes say so instead.
    std::uint64_t Inflate(const DataRecord& record, const std::function<void(std::span<const std::uint8_t>)>& sink,
                          InflateNotes* notes = nullptr) const;

    // Whether the body of a record that ReadSizes accepted inflates to exactly its declared size
    // with a right Adler-32, the output handed to `sink` on the way: the fastest decoder there
    // is for a yes or no (InflatesExactly), a large body streamed. `sink` may have had part of
    // the output when the answer is no. Raises CFileException on a read error, std::bad_alloc.
    bool InflatesExactly(const DataRecord& record,
                         const std::function<void(std::span<const std::uint8_t>)>& sink) const;

    // Reads `out.size()` bytes of the compressed body of a record that ReadSizes accepted, from
    // `from` bytes into it, as stored. Returns false, reading nothing, when they do not lie
    // wholly inside the body (as clamped to the data file's end). Raises CFileException when the
    // file cannot be read.
    bool ReadBody(const DataRecord& record, std::uint32_t from, std::span<std::uint8_t> out) const;

private:
    std::uint64_t InflateStrictly(const DataRecord& record,
                                  const std::function<void(std::span<const std::uint8_t>)>& sink) const;

    CFile& m_file;
    std::uint64_t m_length;
};

// The warning for a record written although it breaks a rule (InflateNotes, bodyPastEnd), or
// empty. The failure for one that could not be inflated: a body past the end is a record outside
// the data file, as it always was.
CString RecordWarning(const DataRecord& record, const InflateNotes& notes);
// The same, in the words of a command that uses the record otherwise (diff compares it): the
// text for a body past the end, for a wrong checksum and for a missing one.
struct RecordWarningTexts {
    const text::Text& bodyPastEnd;
    const text::Text& checksumWrong;
    const text::Text& checksumMissing;
};
CString RecordWarning(const DataRecord& record, const InflateNotes& notes, const RecordWarningTexts& texts);
CString InflateFailureReason(const DataRecord& record, const InflateError& error);

} // namespace corvid
