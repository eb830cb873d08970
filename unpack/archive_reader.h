// Reading an archive: the manifest beside a data file, loaded whole and checked before anything
// is done with it; data records read at their offsets with their bounds checked against the data
// file's real length; and the rules that keep names taken from an archive inside the output
// folder. Shared by the unpack worker and corvidpak's list and verify.
#pragma once

#include "formats/data_record.h"
#include "formats/manifest_reader.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/replace_set.h"
#include "platform/core/text_format.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace corvid {

// The manifest of a data file: the data file's complete name followed by ".MAN", in upper case
// whatever the case of the data file's name ("x.pak" → "x.pak.MAN").
CString ManifestPathOf(const CString& pakPath);

// The manifest a reader opens for the data file at `pakPath`: ManifestPathOf(pakPath) when that
// name exists, whatever it is (opening it says what is wrong with it). Otherwise the one entry of
// the data file's folder whose name equals it ignoring case, as a copy from a case-insensitive
// file system leaves it ("x.pak.man"). When no entry matches, when several do ("x.pak.man" and
// "x.pak.Man") or when the folder cannot be listed, the exact name again, so that the error names
// the file that is missing rather than a guess. Names on disk that are not UTF-8 are passed over.
CString FindManifestPath(const CString& pakPath);

// True when the file name at the end of `path` ends in ".MAN" in any case: a manifest's name.
bool NamesAManifest(const CString& path);

// The data file a reader takes for the path the user gave: the path itself, or, when it names a
// manifest ("X.PAK.MAN") that has no manifest of its own and a file stands at the name without
// ".MAN", that file ("X.PAK").
CString DataFilePathFor(const CString& given);

// True when `path` names a manifest that stands for no data file: no file at the name without
// ".MAN" and no manifest beside it of its own. Said as such rather than as a missing manifest.
bool IsManifestWithoutDataFile(const CString& path);

// An archive that cannot be used at all. Message() is the one text the user sees.
class ArchiveError : public std::runtime_error {
public:
    enum class Kind {
        ManifestUnreadable, // missing, unreadable, or too large to be one
        ManifestDamaged,    // a length, count or offset reaches past its end
        RootNameInvalid,    // the root name would climb out or is no folder name
        DataFileUnreadable, // the data file cannot be measured or read
        Busy,               // another command of ours keeps the pair locked
        ReplaceUnfinished,  // an interrupted replacement of the pair cannot be completed
        OutputUnusable,     // the output folder cannot be made or opened
        OutputTooSmall,     // what the archive declares does not fit in the output's free space
    };
    ArchiveError(Kind kind, CString path, CString reason);

    Kind GetKind() const { return m_kind; }
    const CString& Path() const { return m_path; }
    const CString& Reason() const { return m_reason; }
    // The matching text of the tool's strings ("无法使用输出文件夹：", say), put before the path.
    const char16_t* Lead() const;
    // The lead, then the path, then the reason on a line of its own.
    CString Message() const;

private:
    Kind m_kind;
    CString m_path;
    CString m_reason;
};

// Holds an archive's pair lock while a reader opens its data file and manifest, so that both
// come from one version of the archive: a pack replaces the two only under the lock
// (exclusively). Taken shared; when a kill interrupted an earlier replacement, the lock is
// taken exclusively for as long as it takes to complete that replacement first. Throws
// ArchiveError: Busy when another command keeps the pair past kPairLockPatience,
// ReplaceUnfinished when the interrupted replacement cannot be completed, DataFileUnreadable
// when the data file's folder cannot be opened.
class ArchivePairLock {
public:
    explicit ArchivePairLock(const CString& pakPath);

private:
    FolderLock m_lock;
};

// The largest manifest that is read at all. Our writer stops at 8 MiB; the cap keeps a damaged
// or hostile file from being loaded whole (parsing costs a few times the manifest's size).
// text::kReasonManifestOverCap names it.
inline constexpr std::uint64_t kMaxManifestSize = std::uint64_t{1} << 30; // 1 GiB

// Reads the whole manifest at `manPath` through `file`, which is closed again on every path.
// Opened without sharing, as a reader of the archive opens it, unless `shared`: then it keeps
// no reader out and no reader keeps it out (for a pack that only borrows records). Throws ArchiveError (ManifestUnreadable) when it is missing or cannot be read, or when it is
// larger than kMaxManifestSize (checked before anything is read), and std::bad_alloc never: a
// failed allocation is reported as unreadable too.
std::vector<std::uint8_t> ReadManifestFile(CFile& file, const CString& manPath, bool shared = false);

// Parses manifest bytes whole, taking them over. Throws ArchiveError (ManifestDamaged) with the
// offset where the layout broke, (ManifestUnreadable) when memory runs out.
Manifest ParseManifestBytes(std::vector<std::uint8_t>&& bytes, const CString& manPath);

// ReadManifestFile and ParseManifestBytes together.
Manifest LoadManifest(const CString& manPath);

// The reason to report for a manifest that breaks off (Manifest::Damage()), with its offset.
CString ManifestDamageReason(const ManifestDamage& damage);

// How many file entries a manifest lists.
std::uint32_t CountFileEntries(const Manifest& manifest);

// The entry's path inside the archive: its folder's path followed by its name, as stored
// ("MEDIA/UI/" + "B.PNG").
CString ArchivePathOf(const Manifest& manifest, const ManifestFolder& folder, const ManifestEntry& entry);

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
CString InflateFailureReason(const DataRecord& record, const InflateError& error);

// Checks the data records a manifest's file entries name by inflating them, keeping nothing of
// what they hold; the zlib stream's own Adler-32 is checked as it ends. Each record is inflated
// once: an entry naming a record that an earlier entry named (our writer never does that) gets
// the outcome found for the first, so two million entries on one 4 GiB record cost one
// inflation. Only records named more than once are remembered.
class RecordChecker {
public:
    struct Outcome {
        CString problem;                    // the tool's text for what is wrong with the record, empty if nothing
        bool inflated = false;              // the stream ran to its end: `uncompressedSize` is worth comparing
        std::uint32_t uncompressedSize = 0; // as the record declares it
        const ManifestFolder* firstFolder = nullptr; // the first entry that named the record
        const ManifestEntry* firstEntry = nullptr;
    };

    // Finds the records named more than once; `manifest` and `data` must outlive the checker.
    RecordChecker(const Manifest& manifest, DataFileReader& data);

    // The outcome for the record `entry` (a file entry of `folder`) names. The record is inflated
    // now unless an earlier entry named it. Raises std::bad_alloc when memory runs out.
    Outcome Check(const ManifestFolder& folder, const ManifestEntry& entry);

    // How many times a record was inflated.
    std::uint64_t Inflations() const { return m_inflations; }

    // The outcome of inflating the record at `dataOffset` once (firstFolder and firstEntry left
    // empty), as Check finds it; `*started` (when given) is set when its sizes were read and the
    // inflation began. Reads are positioned, so several threads may check records of one reader
    // at once. Memory running out while inflating is the outcome's problem, not an exception.
    static Outcome CheckOne(const DataFileReader& data, std::uint32_t dataOffset, bool* started = nullptr);

    // The data offsets named by more than one file entry of `manifest`, sorted.
    static std::vector<std::uint32_t> SharedOffsets(const Manifest& manifest);

private:
    Outcome Inflate(std::uint32_t dataOffset);

    DataFileReader& m_data;
    std::vector<std::uint32_t> m_sharedOffsets; // sorted; records named more than once
    std::unordered_map<std::uint32_t, Outcome> m_sharedOutcomes;
    std::uint64_t m_inflations = 0;
};

// What stops a name taken from an archive from being used below a folder on disk.
enum class NameProblem {
    None,
    ClimbsOut, // a ".." or "." component ("\" and "/" both separate)
    NotAPath,  // a lone surrogate, or no component at all where one is needed
};

// Checks a root name, folder path or entry name that is about to be appended to a folder's path.
// `mustNameSomething`: the result must lie below that folder, not be the folder itself (root
// names and file entries); a name without any component ("", "/") then is NotAPath. Empty
// components ("A//B", a leading "/") are harmless: they collapse on disk.
NameProblem CheckArchiveName(std::u16string_view name, bool mustNameSomething);

// The game's file system holds names apart only by more than their case: the first spelling of
// a folder path, or of a file's name in a folder, is the one every later one goes to.
class NameSpellings {
public:
    // `path` (a folder below the output folder, "/" or "\\" between its levels) with each level
    // spelled as first met, ignoring case; levels met for the first time are noted. Levels come
    // out joined by "/", with a "/" behind them when `path` ended with a separator.
    CString Folder(std::u16string_view path);
    // Notes the file `name` in `folder` (as Folder() returned it). Returns true the first time;
    // false when the folder held that name already, exactly or in another case, and then sets
    // `name` to its first spelling.
    bool File(std::u16string_view folder, CString& name);
    // True when Folder() has met the folder `path` names (in any spelling), or it names no
    // level at all. Notes nothing.
    bool Knows(std::u16string_view path);

private:
    // A name in a folder: the folder's number (0: the output folder) and the name upper-cased.
    // Each level is looked up by itself, so a path costs its length, however deep it is.
    struct Key {
        std::uint32_t folder;
        std::u16string upper;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            return std::hash<std::u16string>()(key.upper) ^ (std::size_t{key.folder} * 0x9E3779B97F4A7C15u);
        }
    };
    struct Spelled {
        std::uint32_t number;
        std::u16string name; // as first met
    };
    // The number of the folder `path` names, noting levels met for the first time when `note`
    // (their first spellings appended to `spelled` when it is given); nullopt when `note` is
    // false and a level is unknown.
    std::optional<std::uint32_t> Walk(std::u16string_view path, bool note, CString* spelled);

    std::unordered_map<Key, Spelled, KeyHash> m_folders;
    std::unordered_map<Key, CString, KeyHash> m_files; // → the file name as first met
    std::uint32_t m_nextFolder = 1;
};

// True when every component of `name` fits in a name on this system's file systems
// (NameFitsFileSystem); a longer one cannot be created.
bool ComponentsFitFileSystem(std::u16string_view name);

// True when a root name has no component but "." (or none at all: "", "/", "./"): it names the
// output folder itself, and the archive's entries go straight into that.
bool NamesOutputFolder(std::u16string_view rootName);

// The tool's text for a name problem (empty for None).
CString NameProblemText(NameProblem problem);

// The system's wording for an errno value.
CString SystemReasonText(int osError);

// The reason of a CFileException as the user sees it: the system's reason, lossily converted.
CString ReasonOf(const CFileException& error);

} // namespace corvid
