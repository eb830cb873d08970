// corvidpak unpack, list and verify: the dialog's Unpack on the command line, and two ways to look
// into an archive without writing anything.
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/display_width.h"
#include "cli/human_size.h"

#include "archive/archive_error.h"
#include "archive/data_file_reader.h"
#include "archive/manifest_file.h"
#include "archive/pair_version.h"
#include "archive/pair_paths.h"
#include "archive/system_reason.h"
#include "formats/data_record.h"
#include "formats/filetype.h"
#include "formats/manifest_reader.h"
#include "platform/core/fsops.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/path_selection.h"
#include "unpack/unpack_archive.h"
#include "unpack/verify_archive.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace corvid::cli {

namespace {

// Put before an argument CLI11 would read as a list. No UTF-8 text begins with this byte, and an
// argument that does (not UTF-8, refused later) is guarded too, so taking one off gives back
// every argument exactly.
constexpr char kListGuard = '\xFF';

bool ReadAsListByCli11(const std::string& argument)
{
    return argument.size() >= 2 && argument.front() == '[' && argument.back() == ']';
}

// An argument of unpack or list as it was given. Only a guard GuardListLikeArguments() put there
// is taken off: an option's value written into its argument ("--directory=...") was not guarded.
std::string Unguarded(const std::string& argument)
{
    if (argument.empty() || argument.front() != kListGuard) return argument;
    std::string given = argument.substr(1);
    return ReadAsListByCli11(given) || given.starts_with(kListGuard) ? given : argument;
}

} // namespace

std::vector<std::string> GuardListLikeArguments(std::vector<std::string> arguments)
{
    // The subcommand is the first argument that is not an option: the program's own options
    // (help, version) take no value.
    std::size_t command = 1;
    while (command < arguments.size() && arguments[command].starts_with('-')) ++command;
    if (command >= arguments.size() || (arguments[command] != "unpack" && arguments[command] != "list")) {
        return arguments;
    }
    for (std::size_t i = command + 1; i < arguments.size(); ++i) {
        std::string& argument = arguments[i];
        if (ReadAsListByCli11(argument) || argument.starts_with(kListGuard)) argument.insert(0, 1, kListGuard);
    }
    return arguments;
}

std::optional<CString> ArgumentPath(const std::string& argument)
{
    std::optional<std::u16string> path = Utf8ToUtf16(argument);
    if (!path) {
        PrintMessage(CString(text::kCliBadArgument) + CString(Utf8ToUtf16Lossy(argument)));
        return std::nullopt;
    }
    return CString(std::move(*path));
}

std::string HelpText(const char16_t* text) { return Utf16ToUtf8Lossy(text); }

// "文件读取失败！" with the path and the system's reason below it; a folder is called one.
void ReportDataFileUnreadable(const CFileException& error)
{
    if (error.OsError() == EISDIR) {
        PrintMessage(text::kArchiveIsAFolder + ShownPath(error.Path()));
        return;
    }
    // The dialog's text ends in a line break and a space, for the box; here the path starts its line.
    CString lead(text::kFileReadFailed);
    while (!lead.IsEmpty() && (lead.back() == u' ' || lead.back() == u'\n')) lead.pop_back();
    PrintMessage(lead + u"\n" + ShownPath(error.Path()) + u": " + ReasonOf(error));
}

// "无法使用输出文件夹：" and the like, with the path and the reason below; the path may come
// from the archive (a root name, say), so it may not carry a line break of its own.
void PrintArchiveError(const ArchiveError& error)
{
    WriteLine(stderr, TerminalText(error.Lead(), true) + TerminalText(ShownPath(error.Path())) + "\n" +
                          TerminalText(error.Reason(), true));
}

namespace {

// The PATHs given after the archive (and output folder) as a selection; none when no PATH was
// given. False when one of them is not UTF-8 or is empty (said).
bool SelectionArgument(const std::vector<std::string>& arguments, std::optional<PathSelection>& selection)
{
    if (arguments.empty()) return true;
    std::vector<CString> paths;
    for (const std::string& argument : arguments) {
        std::optional<CString> path = ArgumentPath(argument);
        if (!path) return false;
        // It would name the root, and select everything: no PATH at all says that.
        if (path->IsEmpty()) {
            PrintMessage(text::kCliEmptyPath);
            return false;
        }
        paths.push_back(std::move(*path));
    }
    selection.emplace(std::move(paths));
    return true;
}

// One line for each PATH that selected nothing. Returns how many there were.
std::size_t ReportUnmatched(const std::optional<PathSelection>& selection)
{
    if (!selection) return 0;
    const std::vector<CString> unmatched = selection->Unmatched();
    for (const CString& path : unmatched) WriteLine(stderr, TerminalText(FormatText(text::kCliNoMatch, {path})));
    return unmatched.size();
}

// --- unpack ----------------------------------------------------------------------------------

// The closing lines: the reason when nothing could be written; otherwise the counts, since
// each failure, warning and PATH that matched nothing was printed as it came (the dialog's
// completion box lists them). The run is called complete only when none came. `quiet`: only what
// tells of failures.
void PrintUnpackSummary(const UnpackResult& result, std::size_t unmatched, bool quiet)
{
    if (result.unusable) {
        PrintArchiveError(*result.unusable);
        return;
    }
    std::vector<CString> lines;
    if (result.stopped || result.diskFull) lines.emplace_back(text::kUnpackStopped);
    if (result.entriesFailed > 0) {
        lines.push_back(FormatText(text::kCliUnpackFailedCount, {DecimalText(result.entriesFailed)}));
    }
    if (unmatched > 0) {
        lines.push_back(FormatText(ByCount(unmatched, text::kCliUnpackUnmatchedOne, text::kCliUnpackUnmatched),
                                   {DecimalText(unmatched)}));
    }
    if (result.entriesWarned > 0 && !quiet) {
        const char16_t* format = lines.empty() ? text::kCliUnpackWarnedCount : text::kCliUnpackWarnedToo;
        lines.push_back(FormatText(format, {DecimalText(result.entriesWarned)}));
    }
    if (lines.empty() && !quiet) lines.emplace_back(text::kUnpackFinished);
    for (const CString& line : lines) PrintMessage(line);
}

// The last line: what was written where, and how many files already there were kept.
void PrintUnpackWritten(const UnpackResult& result, std::uint64_t kept)
{
    const std::uint64_t written = result.filesWritten;
    const char16_t* format = kept > 0 ? ByCount(written, text::kCliUnpackWroteOneKept, text::kCliUnpackWroteKept)
                                      : ByCount(written, text::kCliUnpackWroteOne, text::kCliUnpackWrote);
    PrintMessage(FormatText(format, {CString(Utf8ToUtf16Lossy(GroupedCount(written))),
                                     CString(Utf8ToUtf16Lossy(HumanSize(result.bytesWritten))),
                                     ShownPath(result.treePath), CString(Utf8ToUtf16Lossy(GroupedCount(kept)))}));
}

// What `corvidpak unpack` was asked besides its archive and PATHs.
struct UnpackOptions {
    bool verbose = false;
    bool quiet = false;
    bool keepOldFiles = false;
};

int RunUnpack(const std::string& archiveArgument, const std::string& outDirArgument,
              const std::vector<std::string>& pathArguments, const UnpackOptions& options)
{
    const std::optional<CString> archive = ArchiveArgument(archiveArgument);
    const std::optional<CString> outDir = ArgumentPath(outDirArgument);
    std::optional<PathSelection> selection;
    if (!archive || !outDir || !SelectionArgument(pathArguments, selection)) return kExitUnusable;
    // An empty folder would make the output folder "\", the root of the file system.
    if (outDir->IsEmpty()) {
        PrintMessage(text::kCliEmptyOutDir);
        return kExitUnusable;
    }

    // As the dialog's Unpack command: a data file that cannot be opened is reported before
    // anything else.
    CFile pak;
    CFileException openError;
    if (!pak.Open(*archive, CFile::modeRead | CFile::shareDenyWrite, &openError)) {
        ReportDataFileUnreadable(openError);
        return kExitUnusable;
    }

    std::atomic<bool> stop{false};
    const InterruptToStop interrupt(stop);
    ProgressLine progress(StderrIsTerminal() && !options.quiet);
    ConsoleUnpackEvents events(progress, options.verbose, options.quiet);
    UnpackRequest request{*archive, *outDir, &pak};
    request.selection = selection ? &*selection : nullptr;
    request.keepOldFiles = options.keepOldFiles;
    const UnpackResult result = UnpackArchive(request, events, stop);
    events.FinishProgress();
    // After a stop, PATHs not reached yet have not had their chance: only a whole walk says.
    const std::size_t unmatched =
        result.archiveUnusable || result.stopped || result.diskFull ? 0 : ReportUnmatched(selection);
    // Without -v the files kept are told as one count.
    if (events.Kept() > 0 && !options.verbose && !options.quiet) {
        PrintMessage(FormatText(ByCount(events.Kept(), text::kCliUnpackKeptOne, text::kCliUnpackKept),
                                {CString(Utf8ToUtf16Lossy(GroupedCount(events.Kept())))}));
    }
    PrintUnpackSummary(result, unmatched, options.quiet);

    if (result.archiveUnusable) return interrupt.ExitStatus(kExitUnusable);
    if (!options.quiet) PrintUnpackWritten(result, events.Kept());
    // A full disk leaves the output unusable for the rest, as one that cannot be written to at all.
    if (result.diskFull) return interrupt.ExitStatus(kExitUnusable);
    if (result.entriesFailed > 0 || result.entriesWarned > 0 || result.stopped || unmatched > 0) {
        return interrupt.ExitStatus(kExitEntriesFailed);
    }
    return interrupt.ExitStatus(kExitOk);
}

// --- list ------------------------------------------------------------------------------------

// The paths of all folder records, to ask whether one of them is a folder's path followed by an
// entry's name. Paths are hashed and compared as the manifest stores them, so nothing is copied,
// and records that share a path share a slot: open addressing over folder indices, at most half
// full.
class FolderPathSet {
public:
    using Bytes = std::span<const std::uint8_t>;

    explicit FolderPathSet(const Manifest& manifest) : m_manifest(manifest), m_slots(16, kEmpty)
    {
        // A manifest of less than 4 GiB has fewer folders than kEmpty.
        const auto folderCount = static_cast<std::uint32_t>(manifest.Folders().size());
        for (std::uint32_t folder = 0; folder < folderCount; ++folder) {
            const std::size_t slot = Find(PathOf(folder), {});
            if (m_slots[slot] != kEmpty) continue;
            m_slots[slot] = folder;
            if (2 * ++m_used > m_slots.size()) Grow();
        }
    }

    // True when a folder record's path is `head` followed by `tail` (both as stored).
    bool Contains(Bytes head, Bytes tail) const { return m_slots[Find(head, tail)] != kEmpty; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

    Bytes PathOf(std::uint32_t folder) const { return m_manifest.Bytes(m_manifest.Folders()[folder].path); }

    // FNV-1a over head and tail as one run of bytes.
    static std::uint64_t Hash(Bytes head, Bytes tail)
    {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        for (const auto part : {head, tail}) {
            for (const std::uint8_t byte : part) hash = (hash ^ byte) * 0x100000001B3ull;
        }
        return hash;
    }

    // The slot holding head + tail, or the empty slot where it would go.
    std::size_t Find(Bytes head, Bytes tail) const
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = Hash(head, tail) & mask;; slot = (slot + 1) & mask) {
            if (m_slots[slot] == kEmpty) return slot;
            const Bytes path = PathOf(m_slots[slot]);
            if (path.size() == head.size() + tail.size() && std::ranges::equal(head, path.first(head.size())) &&
                std::ranges::equal(tail, path.subspan(head.size()))) {
                return slot;
            }
        }
    }

    void Grow()
    {
        std::vector<std::uint32_t> old(2 * m_slots.size(), kEmpty);
        old.swap(m_slots);
        for (const std::uint32_t folder : old) {
            if (folder != kEmpty) m_slots[Find(PathOf(folder), {})] = folder;
        }
    }

    const Manifest& m_manifest;
    std::vector<std::uint32_t> m_slots;
    std::size_t m_used = 0;
};

struct ListedItem {
    CString path;
    bool isFolder = false;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// Every folder record, then in stored order the files of each folder; a subfolder entry only
// when no folder record of its own lists it. Each item goes to `sink` as soon as it is known.
// With `selection`, only what it selects.
void ListArchive(const Manifest& manifest, PathSelection* selection, const std::function<void(const ListedItem&)>& sink)
{
    if (selection) selection->SetRootName(manifest.Text(manifest.RootName()));
    const auto selected = [selection](const ListedItem& item) {
        return selection == nullptr || selection->Selects(item.path, item.isFolder);
    };
    const FolderPathSet folderPaths(manifest);
    for (const ManifestFolder& folder : manifest.Folders()) {
        if (ListedItem item{manifest.Text(folder.path), true, 0, 0, 0}; selected(item)) sink(item);
        for (const ManifestEntry& entry : manifest.EntriesOf(folder)) {
            if (entry.isSubfolder && folderPaths.Contains(manifest.Bytes(folder.path), manifest.Bytes(entry.name))) {
                continue;
            }
            const ListedItem item{ArchivePathOf(manifest, folder, entry), entry.isSubfolder, entry.typeCode,
                                  entry.fileSize, entry.dataOffset};
            if (selected(item)) sink(item);
        }
    }
}

// The space a record saves, as gzip -l gives it: (size - compressed) / size, one decimal; "-"
// for an empty file.
CString RatioText(std::uint64_t size, std::uint64_t compressed)
{
    if (size == 0) return u"-";
    const double saved =
        100.0 * (static_cast<double>(size) - static_cast<double>(compressed)) / static_cast<double>(size);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", saved);
    return CString(Utf8ToUtf16Lossy(buffer));
}

// One row of list -l: type, size, compressed size, ratio, then the path (last, so that no
// column needs a name's width).
struct LongRow {
    CString type, size, compressed, ratio, path;
};

// Prints the rows in aligned columns: the type left-aligned, the figures right-aligned, each as
// wide as its widest cell.
void PrintLongRows(const std::vector<LongRow>& rows)
{
    std::size_t widths[4] = {0, 0, 0, 0};
    for (const LongRow& row : rows) {
        const CString* cells[4] = {&row.type, &row.size, &row.compressed, &row.ratio};
        for (int c = 0; c < 4; ++c) widths[c] = std::max(widths[c], DisplayWidth(*cells[c]));
    }
    for (const LongRow& row : rows) {
        const CString* cells[4] = {&row.type, &row.size, &row.compressed, &row.ratio};
        CString line;
        for (int c = 0; c < 4; ++c) {
            const CString padding(std::u16string(widths[c] - DisplayWidth(*cells[c]), u' '));
            line += c == 0 ? *cells[c] + padding : padding + *cells[c];
            line += u"  ";
        }
        line += row.path;
        WriteLine(stdout, TerminalText(line));
    }
}

// list -l: the rows of what `ListArchive` gives, each file's compressed size read from its data
// record (bounds-checked); a record that cannot be read shows "?" and is reported. Returns how
// many were reported.
std::size_t ListLong(const Manifest& manifest, const DataFileReader& data, PathSelection* selection)
{
    std::vector<LongRow> rows;
    rows.push_back({text::kListHeadType, text::kListHeadSize, text::kListHeadCompressed, text::kListHeadRatio,
                    text::kListHeadPath});
    std::uint64_t files = 0, folders = 0, totalSize = 0, totalCompressed = 0;
    std::size_t unreadable = 0;
    ListArchive(manifest, selection, [&](const ListedItem& item) {
        if (item.isFolder) {
            ++folders;
            rows.push_back({text::kListFolderType, {}, {}, {}, item.path});
            return;
        }
        ++files;
        totalSize += item.size;
        const std::u16string_view name = FileTypeName(static_cast<int>(item.type));
        LongRow row{name.empty() ? DecimalText(item.type) : CString(name), DecimalText(item.size), u"?", u"?",
                    item.path};
        CString problem;
        try {
            DataRecord record;
            if (!data.ReadSizes(item.offset, record)) {
                problem = text::kReasonRecordOutside;
            } else if (record.bodyPastEnd) {
                problem = RecordWarning(record, InflateNotes{});
            } else {
                row.compressed = DecimalText(record.compressedSize);
                row.ratio = RatioText(item.size, record.compressedSize);
                totalCompressed += record.compressedSize;
            }
        } catch (const CFileException& e) {
            problem = WithDetail(text::kReasonReadData, ReasonOf(e));
        }
        if (!problem.IsEmpty()) {
            ++unreadable;
            WriteLine(stderr, TerminalText(item.path) + ": " + TerminalText(problem));
        }
        rows.push_back(std::move(row));
    });
    // The totals; the compressed total only when every record was read.
    rows.push_back({{},
                    DecimalText(totalSize),
                    unreadable ? CString(u"?") : DecimalText(totalCompressed),
                    unreadable ? CString(u"?") : RatioText(totalSize, totalCompressed),
                    FormatText(text::kListTotal, {DecimalText(files), DecimalText(folders)})});
    PrintLongRows(rows);
    return unreadable;
}

// Writes a JSON array item by item, in the very text `nlohmann::json::dump(2)` gives the whole
// array (keys in order, two spaces a level), without holding the array.
class JsonArrayWriter {
public:
    explicit JsonArrayWriter(std::FILE* out) : m_out(out) {}

    void Item(const nlohmann::json& object)
    {
        std::string text = m_empty ? "[\n  " : ",\n  ";
        for (const char c : JsonTerminalSafe(object.dump(2))) {
            text.push_back(c);
            if (c == '\n') text += "  "; // one level deeper than dumped alone
        }
        WriteText(m_out, text);
        m_empty = false;
    }

    void End() { WriteText(m_out, m_empty ? "[]\n" : "\n]\n"); }

private:
    std::FILE* m_out;
    bool m_empty = true;
};

// The archive's manifest, read and checked whole; with `pak`, the data file too, both from one
// version of the archive. On failure its one message is printed.
std::optional<Manifest> LoadManifestOrSay(const CString& archive, CFile* pak = nullptr)
{
    std::optional<Manifest> manifest;
    std::optional<CFileException> openFailure;
    try {
        OpenOneVersion(archive, [&] {
            openFailure.reset();
            CFileException openError;
            if (pak && !pak->Open(archive, CFile::modeRead | CFile::shareDenyWrite, &openError)) {
                openFailure = openError;
                return;
            }
            manifest = LoadManifest(FindManifestPath(archive));
        });
    } catch (const ArchiveError& e) {
        PrintArchiveError(e);
        return std::nullopt;
    }
    if (openFailure) {
        ReportDataFileUnreadable(*openFailure);
        return std::nullopt;
    }
    return manifest;
}

// The reader of a data file opened under the pair's lock; on failure its one message is printed.
std::optional<DataFileReader> DataReaderOrSay(CFile& pak)
{
    try {
        return std::optional<DataFileReader>(std::in_place, pak);
    } catch (const CFileException& e) {
        ReportDataFileUnreadable(e);
        return std::nullopt;
    }
}

int RunList(const std::string& archiveArgument, bool json, bool longFormat,
            const std::vector<std::string>& pathArguments)
{
    const std::optional<CString> archive = ArchiveArgument(archiveArgument);
    std::optional<PathSelection> selection;
    if (!archive || !SelectionArgument(pathArguments, selection)) return kExitUnusable;
    PathSelection* const selected = selection ? &*selection : nullptr;
    // Only list -l reads the data file: the plain list and --json read the manifest alone.
    CFile pak;
    const std::optional<Manifest> manifest = LoadManifestOrSay(*archive, longFormat ? &pak : nullptr);
    if (!manifest) return kExitUnusable;

    bool entriesFailed = false;
    if (longFormat) {
        std::optional<DataFileReader> data = DataReaderOrSay(pak);
        if (!data) return kExitUnusable;
        entriesFailed = ListLong(*manifest, *data, selected) > 0;
    } else if (json) {
        JsonArrayWriter writer(stdout);
        ListArchive(*manifest, selected, [&writer](const ListedItem& item) {
            // The type's name beside its code: null for folders and for codes the table never gives.
            nlohmann::json typeName = nullptr;
            if (const std::u16string_view name = FileTypeName(static_cast<int>(item.type));
                !item.isFolder && !name.empty()) {
                typeName = Utf16ToUtf8Lossy(name);
            }
            writer.Item({{"path", Utf16ToUtf8Lossy(item.path)},
                         {"kind", item.isFolder ? "folder" : "file"},
                         {"type", item.type},
                         {"size", item.size},
                         {"offset", item.offset},
                         {"typeName", typeName}});
        });
        writer.End();
    } else {
        ListArchive(*manifest, selected, [](const ListedItem& item) {
            const std::string line = TerminalText(item.path) + "\n";
            WriteText(stdout, line);
        });
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitUnusable;
    if (ReportUnmatched(selection) > 0) entriesFailed = true;
    // What a manifest that breaks off holds before the break is listed; the break is said after.
    if (const auto& damage = manifest->Damage()) {
        WriteLine(stderr, TerminalText(ShownPath(FindManifestPath(*archive))) + ": " +
                              TerminalText(ManifestDamageReason(*damage)));
        return kExitEntriesFailed;
    }
    return entriesFailed ? kExitEntriesFailed : kExitOk;
}

// --- verify ----------------------------------------------------------------------------------

int RunVerify(const std::string& archiveArgument, bool quiet)
{
    const std::optional<CString> archive = ArchiveArgument(archiveArgument);
    if (!archive) return kExitUnusable;
    CFile pak;
    const std::optional<Manifest> manifest = LoadManifestOrSay(*archive, &pak);
    if (!manifest) return kExitUnusable;
    std::optional<DataFileReader> data = DataReaderOrSay(pak);
    if (!data) return kExitUnusable;

    // Records are inflated on every core, the problems told in entry order (VerifyArchive).
    const auto problem = [](const CString& path, const CString& reason) {
        WriteLine(stderr, TerminalText(path) + ": " + TerminalText(reason));
    };
    VerifyCounts counts = VerifyArchive(*manifest, *data, 0, problem);
    if (const auto& damage = manifest->Damage()) {
        problem(ShownPath(FindManifestPath(*archive)), ManifestDamageReason(*damage));
        ++counts.problems;
    }

    if (counts.problems == 0) {
        if (quiet) return kExitOk;
        const std::string line = TerminalText(FormatText(text::kVerifyPassed, {DecimalText(counts.files)}));
        WriteLine(stdout, line);
        return kExitOk;
    }
    PrintMessage(FormatText(text::kVerifyFailed, {DecimalText(counts.problems), DecimalText(counts.files)}));
    return kExitEntriesFailed;
}

} // namespace

namespace {

bool EndsInSeparator(const CString& path) { return !path.IsEmpty() && (path.back() == u'/' || path.back() == u'\\'); }

bool IsFolder(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

} // namespace

std::optional<CString> ArchiveArgument(const std::string& argument)
{
    const std::optional<CString> given = ArgumentPath(argument);
    if (!given) return std::nullopt;
    if (IsFolder(*given)) {
        PrintMessage(text::kArchiveIsAFolder + ShownPath(*given));
        return std::nullopt;
    }
    if (EndsInSeparator(*given)) {
        CString file = *given;
        while (EndsInSeparator(file)) file.pop_back();
        if (!file.IsEmpty() && Exists(file)) {
            PrintMessage(text::kArchiveFileAsFolder + ShownPath(*given));
            return std::nullopt;
        }
    }
    CString dataFile = DataFilePathFor(*given);
    if (IsManifestWithoutDataFile(dataFile)) {
        PrintMessage(text::kArchiveIsAManifest + ShownPath(dataFile));
        return std::nullopt;
    }
    if (!Exists(dataFile)) {
        const CString pakBeside = dataFile + u".PAK";
        if (!EndsInSeparator(dataFile) && Exists(pakBeside) && !IsFolder(pakBeside)) {
            PrintMessage(FormatText(text::kArchiveMissingPakBeside, {ShownPath(dataFile), ShownPath(pakBeside)}));
        } else {
            PrintMessage(text::kArchiveMissing + ShownPath(dataFile));
        }
        return std::nullopt;
    }
    if (!Exists(FindManifestPath(dataFile))) {
        PrintMessage(
            FormatText(text::kArchiveWithoutManifest, {ShownPath(dataFile), ShownPath(ManifestPathOf(dataFile))}));
        return std::nullopt;
    }
    return dataFile;
}

void AddUnpackCommands(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string archive;
        std::string outDir;
        std::vector<std::string> paths;
        std::string directory; // -C DIR
        bool json = false;
        bool longFormat = false;
        UnpackOptions unpack;
        bool verifyQuiet = false;
    };
    // The arguments must outlive parsing; the application lives as long as main.
    static Arguments arguments;

    CLI::App* unpack = app.add_subcommand("unpack", HelpText(text::kCliUnpackHelp));
    unpack->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliArchiveHelp))->required();
    // As tar's -C: with it, every argument after ARCHIVE is a PATH, OUTDIR's slot included.
    CLI::Option* outDirSlot = unpack->add_option("OUTDIR", arguments.outDir, HelpText(text::kCliOutDirHelp));
    unpack->add_option("PATH", arguments.paths, HelpText(text::kCliPathsHelp));
    CLI::Option* directory =
        unpack->add_option("-C,--directory", arguments.directory, HelpText(text::kCliDirOptionHelp))
            ->option_text("DIR");
    CLI::Option* verbose = unpack->add_flag("-v,--verbose", arguments.unpack.verbose, HelpText(text::kCliVerboseHelp));
    unpack->add_flag("-q,--quiet", arguments.unpack.quiet, HelpText(text::kCliQuietHelp))->excludes(verbose);
    unpack->add_flag("-k,--keep-old-files", arguments.unpack.keepOldFiles, HelpText(text::kCliKeepHelp));
    unpack->callback([&exitCode, directory, outDirSlot] {
        std::string outDir = Unguarded(arguments.outDir);
        std::vector<std::string> paths;
        for (const std::string& path : arguments.paths) paths.push_back(Unguarded(path));
        if (directory->count() > 0) {
            if (outDirSlot->count() > 0) paths.insert(paths.begin(), outDir);
            outDir = Unguarded(arguments.directory);
        } else if (outDirSlot->count() == 0) {
            PrintMessage(text::kCliNoOutDir);
            exitCode = kExitUnusable;
            return;
        }
        exitCode = RunUnpack(Unguarded(arguments.archive), outDir, paths, arguments.unpack);
    });

    CLI::App* list = app.add_subcommand("list", HelpText(text::kCliListHelp));
    CLI::Option* json = list->add_flag("--json", arguments.json, HelpText(text::kCliJsonHelp));
    list->add_flag("-l", arguments.longFormat, HelpText(text::kCliLongHelp))->excludes(json);
    list->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliArchiveHelp))->required();
    list->add_option("PATH", arguments.paths, HelpText(text::kCliPathsHelp));
    list->callback([&exitCode] {
        std::vector<std::string> paths;
        for (const std::string& path : arguments.paths) paths.push_back(Unguarded(path));
        exitCode = RunList(Unguarded(arguments.archive), arguments.json, arguments.longFormat, paths);
    });

    CLI::App* verify = app.add_subcommand("verify", HelpText(text::kCliVerifyHelp));
    verify->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliArchiveHelp))->required();
    verify->add_flag("-q,--quiet", arguments.verifyQuiet, HelpText(text::kCliVerifyQuietHelp));
    verify->callback([&exitCode] { exitCode = RunVerify(arguments.archive, arguments.verifyQuiet); });
}

} // namespace corvid::cli
