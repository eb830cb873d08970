// Loading and checking a manifest, reading data records within the data file's bounds, and the
// rules for names taken from an archive.
#include "unpack/archive_reader.h"

#include "formats/archive_path.h"
#include "formats/data_record.h"
#include "formats/layout.h"
#include "platform/core/filefind.h"
#include "platform/core/fsops.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace corvid {

CString ManifestPathOf(const CString& pakPath) { return pakPath + u".MAN"; }

// The exact name is tried with one attribute query, so the folder is listed only when that misses.
// Any failure on the way, an unlistable folder included, ends at the last line with `exact`.
CString FindManifestPath(const CString& pakPath)
{
    const CString exact = ManifestPathOf(pakPath);
    if (GetFileAttributesW(exact) != INVALID_FILE_ATTRIBUTES) return exact;

    // The folder part keeps its separator as given, so a match is written the way the caller
    // wrote the data file's path; without one the name lies in the working folder.
    std::size_t sep = exact.size();
    while (sep > 0 && exact[sep - 1] != u'\\' && exact[sep - 1] != u'/') --sep;
    // For "D/x.pak" the exact path is "D/x.pak.MAN" and `sep` stops at 2, giving "D/" and
    // "x.pak.MAN". Without a separator `sep` is 0, the folder is empty and the search pattern is
    // just "*".
    const CString folder = exact.Left(static_cast<int>(sep));
    const CString name = exact.Mid(static_cast<int>(sep));

    CFileFind find;
    BOOL more = find.FindFile(folder + u"*");
    CString match;
    int matches = 0;
    while (more) {
        // FindNextFile loads the entry that GetFileName then returns, and its result says whether
        // another follows. It must therefore come before the name is looked at, and the last entry
        // is still handled when it returns FALSE.
        more = find.FindNextFile();
        if (!find.IsNameValid()) continue;
        const CString found = find.GetFileName();
        // Listed under its exact name yet not examinable (a dangling link, say): that one it is.
        if (found == name) return exact;
        if (NtfsNameEqualIgnoringCase(found, name)) {
            // A later match overwrites this one, which does no harm: `match` is used only when the
            // count ends at 1.
            match = found;
            ++matches;
        }
    }
    return matches == 1 ? folder + match : exact;
}

namespace {

bool IsFileAt(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The `nextSlice` of the streaming inflaters for a record's body: its bytes from the start, each
// slice read at its place in `file` into `buffer`.
auto BodySlices(const CFile& file, const DataRecord& record, std::vector<std::uint8_t>& buffer)
{
    // `position` lives in the closure and moves on with each call, so one closure serves one pass
    // from the start of the body; a second pass needs a new one. `file` and `buffer` are held by
    // reference and must outlive it. The end of the body is not checked here: the callers hand the
    // inflater record.compressedSize alongside.
    return [&file, &buffer,
            position = std::uint64_t{record.offset} + layout::kRecordHeaderSize](std::size_t most) mutable {
        // The buffer only grows, so it can be longer than the slice; the returned span is cut to
        // `most` and holds good only until the next call overwrites it.
        if (buffer.size() < most) buffer.resize(most);
        file.ReadExactlyAt(position, buffer.data(), most);
        position += most;
        return std::span<const std::uint8_t>(buffer.data(), most);
    };
}

} // namespace

bool NamesAManifest(const CString& path)
{
    static constexpr std::u16string_view kSuffix = u".MAN";
    // A path that is nothing but ".MAN" is refused, so callers that cut off the last four
    // characters are left with a path that is not empty.
    if (path.size() <= kSuffix.size()) return false;
    CString suffix(path.substr(path.size() - kSuffix.size()));
    suffix.MakeUpper();
    return suffix == kSuffix;
}

bool IsManifestWithoutDataFile(const CString& path)
{
    // The name test has to come first: it guarantees the length that `size() - 4` relies on.
    // FindManifestPath(path) looks for a manifest of the manifest, "X.MAN.MAN" for "X.MAN".
    return NamesAManifest(path) && !IsFileAt(FindManifestPath(path)) && !IsFileAt(path.substr(0, path.size() - 4));
}

CString DataFilePathFor(const CString& given)
{
    // A data file may be called anything, "X.MAN" too: one with a manifest of its own is one.
    if (!NamesAManifest(given) || IsFileAt(FindManifestPath(given))) return given;
    // "X.PAK.MAN" becomes "X.PAK" if a file stands there. Otherwise the path goes back as given,
    // so that later errors name what the user typed.
    CString dataFile(given.substr(0, given.size() - 4));
    return IsFileAt(dataFile) ? dataFile : given;
}

// The base class is initialised before the members, so `path` and `reason` are still whole when
// the what() text is built from them; only then are they moved.
ArchiveError::ArchiveError(Kind kind, CString path, CString reason)
    : std::runtime_error(Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason)), m_kind(kind),
      m_path(std::move(path)), m_reason(std::move(reason))
{
}

const char16_t* ArchiveError::Lead() const
{
    // There is no default case, which lets a compiler warn when a Kind is added without a text
    // here. The return below serves a value outside the enumeration.
    switch (m_kind) {
    case Kind::ManifestUnreadable: return text::kManifestUnreadable;
    case Kind::ManifestDamaged: return text::kManifestDamaged;
    case Kind::RootNameInvalid: return text::kRootNameInvalid;
    case Kind::DataFileUnreadable: return text::kDataFileUnreadable;
    case Kind::Busy: return text::kArchiveBusy;
    case Kind::ReplaceUnfinished: return text::kReplaceUnfinished;
    case Kind::OutputUnusable: return text::kOutputFolderUnusable;
    case Kind::OutputTooSmall: return text::kOutputTooSmall;
    }
    return text::kManifestUnreadable;
}

CString ArchiveError::Message() const { return CString(Lead()) + m_path + u'\n' + m_reason; }

// Three steps, each with its own error kind: open the folder, take the lock, finish an interrupted
// replacement. A constructor that throws leaves no lock behind, since m_lock is destroyed with the
// half-made object.
ArchivePairLock::ArchivePairLock(const CString& pakPath)
{
    using Kind = ArchiveError::Kind;
    std::string pakName;
    FolderHandle folder;
    try {
        folder = FolderHandle::OpenParent(pakPath, &pakName);
    } catch (const CFileException& e) {
        throw ArchiveError(Kind::DataFileUnreadable, pakPath, ReasonOf(e));
    }
    try {
        m_lock = FolderLock::Take(folder, false, kPairLockPatience, pakPath);
        // Asked while the shared lock is held, so no pack can be halfway through a replacement at
        // this moment: a pending one was left by an interrupted run. The usual case returns here
        // with the shared lock kept.
        if (!ReplacePending(folder, pakName)) return;
        m_lock = FolderLock(); // flock converts in place; let go first so two converting readers cannot deadlock
        m_lock = FolderLock::Take(folder, true, kPairLockPatience, pakPath);
    } catch (const CFileException& e) {
        // EWOULDBLOCK is what the lock reports when another holder outlasts the patience, hence
        // Busy. Any other error means that the folder could not be locked or examined.
        throw ArchiveError(e.OsError() == EWOULDBLOCK ? Kind::Busy : Kind::DataFileUnreadable, pakPath, ReasonOf(e));
    }
    const CString recordPath = pakPath + CString(Utf8ToUtf16Lossy(ReplaceRecordName("")));
    try {
        // Another command may have held the lock between the release and the exclusive take, so
        // the state found here can differ from what ReplacePending saw. The lock stays exclusive
        // afterwards; it is not turned back into a shared one.
        RecoverReplace(folder, pakName, recordPath);
    } catch (const CFileException& e) {
        throw ArchiveError(Kind::ReplaceUnfinished, recordPath, ReasonOf(e));
    }
}

std::vector<std::uint8_t> ReadManifestFile(CFile& file, const CString& manPath, bool shared)
{
    using Kind = ArchiveError::Kind;
    CFileException openError;
    const UINT flags = shared ? CFile::modeRead | CFile::shareDenyNone : CFile::modeRead;
    if (!file.Open(manPath, flags, &openError)) {
        // A missing manifest gets the tool's own wording, other failures the system's. Nothing was
        // opened, so there is nothing to close on this path.
        throw ArchiveError(Kind::ManifestUnreadable, manPath,
                           openError.OsError() == ENOENT ? CString(text::kReasonNoManifest) : ReasonOf(openError));
    }
    try {
        const std::uint64_t length = file.GetLength();
        // Compared before the vector is made, so an oversized length never turns into an
        // allocation; exactly 1 GiB still passes. The ArchiveError thrown here leaves through the
        // catch-all below, which closes the file and passes it on unchanged.
        if (length > kMaxManifestSize) {
            throw ArchiveError(Kind::ManifestUnreadable, manPath, text::kReasonManifestOverCap);
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        file.ReadExactly(bytes.data(), bytes.size());
        // Closed inside the try, so that an error raised by closing is reported like a read error.
        // The handlers use Abort instead, which closes without raising a second exception.
        file.Close();
        return bytes;
    } catch (const CFileException& e) {
        file.Abort();
        throw ArchiveError(Kind::ManifestUnreadable, manPath, ReasonOf(e));
    } catch (const std::bad_alloc&) {
        file.Abort();
        throw ArchiveError(Kind::ManifestUnreadable, manPath, text::kReasonOutOfMemory);
    } catch (...) {
        file.Abort();
        throw;
    }
}

Manifest ParseManifestBytes(std::vector<std::uint8_t>&& bytes, const CString& manPath)
{
    try {
        // A manifest that breaks off after its root name does not throw: it comes back with its
        // damage noted, and a caller that cares must ask for Damage() and word it with
        // ManifestDamageReason.
        return ParseManifest(std::move(bytes));
    } catch (const ManifestError& e) {
        // Only a root name that is not there at all throws: whatever this file is, it is no
        // manifest, and the parser's own words would mean nothing to the user.
        throw ArchiveError(ArchiveError::Kind::ManifestDamaged, manPath,
                           FormatText(text::kReasonNotAManifest, {DecimalText(e.Offset())}));
    } catch (const std::bad_alloc&) {
        // Counts are checked against the bytes before anything is reserved, so this is a
        // manifest too large for the memory there is.
        throw ArchiveError(ArchiveError::Kind::ManifestUnreadable, manPath, text::kReasonOutOfMemory);
    }
}

CString ManifestDamageReason(const ManifestDamage& damage)
{
    // Starting from a real text keeps `what` from being null even for a value the switch does not
    // list.
    const char16_t* what = text::kBreakEntryRecord;
    switch (damage.what) {
    case ManifestBreak::FolderPath: what = text::kBreakFolderPath; break;
    case ManifestBreak::EntryCount: what = text::kBreakEntryCount; break;
    case ManifestBreak::EntryRecord: what = text::kBreakEntryRecord; break;
    case ManifestBreak::EntryName: what = text::kBreakEntryName; break;
    case ManifestBreak::DataOffset: what = text::kBreakDataOffset; break;
    }
    return FormatText(text::kReasonManifestBreaks, {DecimalText(damage.offset), CString(what)});
}

Manifest LoadManifest(const CString& manPath)
{
    CFile file;
    // The argument is evaluated first, so the manifest file is already closed when parsing begins
    // and no other reader is kept out meanwhile.
    return ParseManifestBytes(ReadManifestFile(file, manPath), manPath);
}

std::uint32_t CountFileEntries(const Manifest& manifest)
{
    std::uint32_t count = 0;
    for (const ManifestEntry& entry : manifest.Entries()) {
        if (!entry.isSubfolder) ++count;
    }
    return count;
}

CString ArchivePathOf(const Manifest& manifest, const ManifestFolder& folder, const ManifestEntry& entry)
{
    // Nothing is put between the two parts: the separator has to come with the stored folder path.
    CString path = manifest.Text(folder.path);
    path += manifest.Text(entry.name);
    return path;
}

// Only a reference to the file is kept, so the file must stay open and outlive the reader. The
// length is not taken again, which keeps the bounds the same for every record even if the file
// changes size.
DataFileReader::DataFileReader(CFile& file) : m_file(file), m_length(file.GetLength()) {}

bool DataFileReader::ReadSizes(std::uint32_t offset, DataRecord& record) const
{
    // Both sides are at most 2^32 + 2^32 + 8, far from overflowing 64 bits.
    const std::uint64_t bodyOffset = std::uint64_t{offset} + layout::kRecordHeaderSize;
    // Equality is allowed: in a file of 108 bytes a record at 100 has its sizes at the very end
    // and an empty body, while one at 101 is refused. Passing this test also means that `m_length
    // - bodyOffset` below cannot wrap.
    if (bodyOffset > m_length) return false;

    std::uint8_t sizes[layout::kRecordHeaderSize];
    m_file.ReadExactlyAt(offset, sizes, sizeof sizes);
    const std::uint32_t uncompressed = layout::GetU32(sizes + layout::kRecordUncompressedSizeOffset);
    const std::uint32_t compressed = layout::GetU32(sizes + layout::kRecordCompressedSizeOffset);
    // `record` is filled only after the read has succeeded, so a false result or an exception
    // leaves it as it was.
    record.offset = offset;
    record.uncompressedSize = uncompressed;
    record.bodyPastEnd = compressed > m_length - bodyOffset;
    // With a length of 1000 and an offset of 900 the body starts at 908 and 92 bytes remain; a
    // stored size of 200 is marked and clamped to 92. The cast loses nothing, because the
    // remainder is smaller than a 32-bit value.
    record.compressedSize = record.bodyPastEnd ? static_cast<std::uint32_t>(m_length - bodyOffset) : compressed;
    return true;
}

std::uint64_t DataFileReader::Inflate(const DataRecord& record,
                                      const std::function<void(std::span<const std::uint8_t>)>& sink,
                                      InflateNotes* notes) const
{
    // Counted here because an exception brings no byte count with it. The sink already has those
    // bytes when the error arrives, so a forgiven checksum needs no second run.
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
        // The notes are written only when something is wrong and are not reset to Good for a sound
        // record, so each call needs a fresh InflateNotes.
        notes->checksum = InflateNotes::Checksum::Wrong;
        return produced;
    } catch (const StreamEndsEarlyError&) {
        // Whole output, and the deflate data ran to its end: only the checksum behind it is
        // missing (or cut off).
        std::vector<std::uint8_t> slice;
        // The cheap tests come first, since DeflateDataEnds goes through the body again from its
        // start. With 1000 bytes declared, 990 produced is rethrown at once; 1000 produced counts
        // as a missing checksum only if the deflate data itself is complete.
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
            // InflateStrictly is called rather than Inflate, so a wrong or missing checksum stays
            // an error and answers no. Read errors and lack of memory are not an answer and pass
            // through to the caller.
            return InflateStrictly(record, sink) == record.uncompressedSize;
        } catch (const InflateError&) {
            return false;
        }
    }
    std::vector<std::uint8_t> slice;
    // The qualifier is needed: inside this member the bare name would find the member itself and
    // not the free function.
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

CString RecordWarning(const DataRecord& record, const InflateNotes& notes)
{
    // The cut body is reported ahead of the checksum because it is the likely cause of it: a
    // checksum at the end of the stream goes missing with the tail. A record thus gets one warning
    // at most.
    if (record.bodyPastEnd) return text::kWarnBodyPastEnd;
    switch (notes.checksum) {
    case InflateNotes::Checksum::Wrong: return text::kWarnChecksumWrong;
    case InflateNotes::Checksum::Missing: return text::kWarnChecksumMissing;
    case InflateNotes::Checksum::Good: break;
    }
    return {};
}

CString InflateFailureReason(const DataRecord& record, const InflateError& error)
{
    // Tested before the kind of error, since a body cut at the end of the file explains whatever
    // the inflater then ran into.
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
        // Keeps reading apart from inflating. InflateWholeBody runs outside the try, so its errors
        // reach the caller; caught here, they would start the streaming path and hand the sink the
        // same output twice.
        bool read = false;
        try {
            // The buffer never shrinks, so bytes of an earlier, longer record may lie behind this
            // one. That is why the span below is cut to compressedSize and not taken from
            // body.size().
            if (body.size() < record.compressedSize) body.resize(record.compressedSize);
            m_file.ReadExactlyAt(position, body.data(), record.compressedSize);
            read = true;
        } catch (const CFileException&) {
        } catch (const std::bad_alloc&) {
        }
        if (read) {
            // The buffer belongs to the thread and not to the call, so a sink must not inflate
            // another record on the same thread while this one is still being read from it.
            return InflateWholeBody(std::span<const std::uint8_t>(body.data(), record.compressedSize),
                                    record.uncompressedSize, sink);
        }
    }
    std::vector<std::uint8_t> slice; // the body's bytes on their way to zlib
    return InflateBody(record.compressedSize, BodySlices(m_file, record, slice), record.uncompressedSize, sink);
}

RecordChecker::RecordChecker(const Manifest& manifest, DataFileReader& data)
    : m_data(data), m_sharedOffsets(SharedOffsets(manifest))
{
}

std::vector<std::uint32_t> RecordChecker::SharedOffsets(const Manifest& manifest)
{
    // Sorting the offsets of all file entries (4 bytes each, for the while) finds the shared
    // ones without a map entry for every record.
    std::vector<std::uint32_t> offsets;
    offsets.reserve(manifest.Entries().size());
    for (const ManifestEntry& entry : manifest.Entries()) {
        // Subfolder entries are skipped, as their offsets name no data record and could otherwise
        // look like shared ones.
        if (!entry.isSubfolder) offsets.push_back(entry.dataOffset);
    }
    std::ranges::sort(offsets);
    std::vector<std::uint32_t> shared;
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // Sorted offsets 8, 8, 8, 40, 52, 52 give 8 and 52: the look at shared.back() keeps the
        // third 8 from being added again. The result comes out sorted, which the binary search in
        // Check depends on.
        if (offsets[i] == offsets[i - 1] && (shared.empty() || shared.back() != offsets[i])) {
            shared.push_back(offsets[i]);
        }
    }
    return shared;
}

RecordChecker::Outcome RecordChecker::Check(const ManifestFolder& folder, const ManifestEntry& entry)
{
    // A record named once is inflated and its outcome handed over without being stored, so the map
    // grows with the shared records only.
    if (!std::ranges::binary_search(m_sharedOffsets, entry.dataOffset)) {
        Outcome outcome = Inflate(entry.dataOffset);
        outcome.firstFolder = &folder;
        outcome.firstEntry = &entry;
        return outcome;
    }
    const auto [remembered, first] = m_sharedOutcomes.try_emplace(entry.dataOffset);
    if (first) {
        remembered->second = Inflate(entry.dataOffset);
        remembered->second.firstFolder = &folder;
        remembered->second.firstEntry = &entry;
    }
    // For a repeated record firstFolder and firstEntry point to the earlier entry, not the one
    // passed in, so a caller can tell a repeat by comparing firstEntry with its own entry. Both
    // point into the manifest.
    return remembered->second;
}

RecordChecker::Outcome RecordChecker::Inflate(std::uint32_t dataOffset)
{
    bool started = false;
    Outcome outcome = CheckOne(m_data, dataOffset, &started);
    // A record whose sizes lie outside the file is not counted. The count and the map change
    // without a lock, so Check belongs to one thread; workers use the static CheckOne.
    if (started) ++m_inflations;
    return outcome;
}

RecordChecker::Outcome RecordChecker::CheckOne(const DataFileReader& data, std::uint32_t dataOffset, bool* started)
{
    Outcome outcome;
    DataRecord record;
    try {
        if (!data.ReadSizes(dataOffset, record)) {
            // Leaves uncompressedSize at 0, `inflated` false and `*started` untouched, as no size
            // was read.
            outcome.problem = text::kReasonRecordOutside;
            return outcome;
        }
        // Set before inflating, so the declared size is reported even when the stream fails.
        outcome.uncompressedSize = record.uncompressedSize;
        if (started) *started = true;
        InflateNotes notes;
        const std::uint64_t produced = data.Inflate(
            record, [](std::span<const std::uint8_t>) {}, &notes);
        // Reached whenever Inflate returns, also for short output or a forgiven checksum, so
        // `inflated` can be true while `problem` is not empty. Too much output raises an error
        // instead, which leaves a mismatch below to mean too few bytes, such as 990 of 1000.
        outcome.inflated = true;
        if (produced != record.uncompressedSize) {
            outcome.problem =
                FormatText(text::kVerifySizeMismatch, {DecimalText(produced), DecimalText(record.uncompressedSize)});
        } else {
            // Unpack writes such a record, and warns: verify names it.
            outcome.problem = RecordWarning(record, notes);
        }
    } catch (const InflateError& e) {
        outcome.problem = InflateFailureReason(record, e);
    } catch (const CFileException& e) {
        outcome.problem = WithDetail(text::kReasonReadData, ReasonOf(e));
    } catch (const std::bad_alloc&) {
        outcome.problem = text::kReasonOutOfMemory;
    }
    return outcome;
}

NameProblem CheckArchiveName(std::u16string_view name, bool mustNameSomething)
{
    // A lone surrogate has no UTF-8 form, so such a name could not be written to disk unchanged.
    if (!Utf16ToUtf8(name)) return NameProblem::NotAPath;
    bool anyComponent = false;
    for (const std::u16string_view component : ArchivePathLevels(name)) {
        // Whole components are compared: "MEDIA/../X" is refused, "..X" is an ordinary name.
        if (component == u".." || component == u".") return NameProblem::ClimbsOut;
        anyComponent = true;
    }
    if (mustNameSomething && !anyComponent) return NameProblem::NotAPath;
    return NameProblem::None;
}

std::optional<std::uint32_t> NameSpellings::Walk(std::u16string_view path, bool note, CString* spelled)
{
    std::uint32_t folder = 0;
    for (const std::u16string_view name : ArchivePathLevels(path)) {
        // The key joins the parent's number with the upper-cased level. After "MEDIA/UI" (numbers
        // 1 and 2), "media/ui/B" finds 1, then 2 under 1, and gives B the number 3; its spelling
        // comes out as "MEDIA/UI/B".
        Key key{folder, NtfsUpcase(name)};
        auto known = m_folders.find(key);
        if (known == m_folders.end()) {
            // Leaves before anything is stored, so a lookup for Knows changes nothing.
            if (!note) return std::nullopt;
            known = m_folders.emplace(std::move(key), Spelled{m_nextFolder++, std::u16string(name)}).first;
        }
        if (spelled != nullptr) {
            if (!spelled->IsEmpty()) *spelled += u'/';
            *spelled += known->second.name;
        }
        folder = known->second.number;
    }
    return folder;
}

CString NameSpellings::Folder(std::u16string_view path)
{
    CString spelled;
    Walk(path, true, &spelled);
    // A path without levels, such as "/", stays empty: a lone "/" would name the root of the disk
    // instead of the output folder.
    if (EndsWithArchiveSeparator(path) && !spelled.IsEmpty()) spelled += u'/';
    return spelled;
}

bool NameSpellings::Knows(std::u16string_view path) { return Walk(path, false, nullptr).has_value(); }

bool NameSpellings::File(std::u16string_view folder, CString& name)
{
    // The dereference holds because Walk returns nullopt only when `note` is false. A folder not
    // met before is noted on the way.
    const std::uint32_t number = *Walk(folder, true, nullptr);
    // try_emplace leaves an existing entry alone, so the first spelling wins: after "A.DDS", the
    // name "a.dds" returns false and is rewritten to "A.DDS". Files and folders have separate
    // maps, and a file is compared with files only.
    const auto [known, first] = m_files.try_emplace(Key{number, NtfsUpcase(name)}, name);
    if (!first) name = known->second;
    return first;
}

bool ComponentsFitFileSystem(std::u16string_view name)
{
    // The limit applies to each component by itself; the length of the whole path is not looked
    // at.
    for (const std::u16string_view component : ArchivePathLevels(name)) {
        if (!NameFitsFileSystem(component)) return false;
    }
    return true;
}

// "./" is true, "./A" and ".." are false, and a name without components passes because the loop
// never runs. CheckArchiveName answers ClimbsOut for ".", so for a root name it matters which of
// the two is asked first.
bool NamesOutputFolder(std::u16string_view rootName)
{
    for (const std::u16string_view component : ArchivePathLevels(rootName)) {
        if (component != u".") return false;
    }
    return true;
}

CString NameProblemText(NameProblem problem)
{
    switch (problem) {
    case NameProblem::ClimbsOut: return text::kReasonClimbsOut;
    case NameProblem::NotAPath: return text::kReasonBadName;
    case NameProblem::None: break;
    }
    return {};
}

CString SystemReasonText(int osError)
{
    // CFileException holds the system's wording for an errno value.
    return ReasonOf(CFileException(CString(), std::string(), osError));
}

// The conversion is lossy so that a malformed byte in the system's text costs a character and not
// the whole message.
CString ReasonOf(const CFileException& error) { return CString(Utf8ToUtf16Lossy(error.Reason())); }

} // namespace corvid
