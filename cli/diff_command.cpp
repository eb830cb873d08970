// corvidpak diff [--json] A B: what B adds to A, removes from it and changes in it, each of them an
// archive or a folder taken as pack takes it (a folder holding nothing but MEDIA is warned
// about, as pack warns). The comparison is the core's (DiffTrees); this opens
// the two sides, prints one line per path ("A", "D" or "M", a tab, the path) or one JSON object,
// and closes with the counts on stderr.
//
// Exit status as diff and cmp give it: 0 when the two are the same, 1 when they differ, 2 when
// something could not be compared (bad usage, an archive that cannot be used, a record or file
// that cannot be read, a file pack would refuse), whatever else was found. A record compared whole
// although its checksum is wrong or missing is said on stderr and changes nothing: its bytes were
// compared, as unpack writes them.
#include "cli/commands.h"
#include "cli/console.h"

#include "archive/archive_error.h"
#include "archive/data_file_reader.h"
#include "archive/manifest_file.h"
#include "archive/pair_version.h"
#include "archive/pair_paths.h"
#include "formats/manifest_reader.h"
#include "pack/pack_archive.h"
#include "platform/core/fsops.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/archive_diff.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <new>
#include <optional>
#include <string>

namespace corvid::cli {

namespace {

// One side as opened: a folder, or an archive's manifest and data file.
struct OpenedSide {
    CString path; // the folder, or the data file
    std::optional<Manifest> manifest;
    CFile pak;
    std::optional<DataFileReader> data;

    DiffSide Side() const { return manifest ? DiffSide::Archive(path, *manifest, *data) : DiffSide::Folder(path); }
};

// Opens the side the user named: a folder as it is, anything else as the archive list and verify
// would open, its manifest and data file under the pair's lock. A manifest that breaks off gives
// what came before the break, which is said. False when the side cannot be used (said).
bool OpenSide(const std::string& argument, OpenedSide& side)
{
    const std::optional<CString> given = ArgumentPath(argument);
    if (!given) return false;
    if (const DWORD attributes = GetFileAttributesW(*given);
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        side.path = *given;
        // Compared as a pack would store it: a folder holding nothing but MEDIA gives
        // MEDIA/MEDIA/..., and every path would differ; said as pack says it.
        if (const std::optional<CString> media = LoneMediaFolder(*given)) {
            PrintMessage(FormatText(text::kDiffMediaInMedia, {ShownPath(*given), ShownPath(*media)}));
        }
        return true;
    }
    const std::optional<CString> archive = ArchiveArgument(argument);
    if (!archive) return false;
    side.path = *archive;
    std::optional<CFileException> openFailure;
    try {
        OpenOneVersion(*archive, [&] {
            openFailure.reset();
            side.manifest.reset();
            CFileException openError;
            // Shared: both sides may be one archive, and nobody reading it is kept out meanwhile.
            if (!side.pak.Open(*archive, CFile::modeRead | CFile::shareDenyNone, &openError)) {
                openFailure = openError;
                return;
            }
            side.manifest.emplace(LoadManifest(FindManifestPath(*archive)));
        });
    } catch (const ArchiveError& e) {
        PrintArchiveError(e);
        return false;
    }
    if (openFailure) {
        ReportDataFileUnreadable(*openFailure);
        return false;
    }
    try {
        side.data.emplace(side.pak);
    } catch (const CFileException& e) {
        ReportDataFileUnreadable(e);
        return false;
    }
    if (const auto& damage = side.manifest->Damage()) {
        WriteLine(stderr, TerminalText(ShownPath(FindManifestPath(*archive))) + ": " +
                              TerminalText(ManifestDamageReason(*damage)));
    }
    return true;
}

char StatusLetter(DiffStatus status)
{
    switch (status) {
    case DiffStatus::Added: return 'A';
    case DiffStatus::Removed: return 'D';
    case DiffStatus::Changed: break;
    }
    return 'M';
}

int RunDiff(const std::string& firstArgument, const std::string& secondArgument, bool json)
{
    OpenedSide first, second;
    // Both are opened whatever the first gives, so that both problems are said at once.
    const bool firstOpen = OpenSide(firstArgument, first);
    const bool secondOpen = OpenSide(secondArgument, second);
    if (!firstOpen || !secondOpen) return kExitUnusable;

    DiffResult result;
    try {
        result = DiffTrees(first.Side(), second.Side());
    } catch (const std::bad_alloc&) {
        PrintMessage(text::kReasonOutOfMemory);
        return kExitUnusable;
    }

    std::uint64_t counts[3] = {0, 0, 0}; // added, removed, changed
    for (const DiffLine& line : result.lines) ++counts[static_cast<int>(line.status)];
    if (json) {
        nlohmann::ordered_json object = {{"added", nlohmann::ordered_json::array()},
                                         {"removed", nlohmann::ordered_json::array()},
                                         {"changed", nlohmann::ordered_json::array()}};
        for (const DiffLine& line : result.lines) {
            const char* key = line.status == DiffStatus::Added     ? "added"
                              : line.status == DiffStatus::Removed ? "removed"
                                                                   : "changed";
            // Control characters come out escaped; a lone surrogate as U+FFFD.
            object[key].push_back(Utf16ToUtf8Lossy(line.path));
        }
        const std::string text = JsonTerminalSafe(object.dump(2)) + "\n";
        WriteText(stdout, text);
    } else {
        for (const DiffLine& line : result.lines) {
            const std::string text = std::string(1, StatusLetter(line.status)) + "\t" + TerminalText(line.path) + "\n";
            WriteText(stdout, text);
        }
    }
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    for (const DiffTrouble& warning : result.warnings) {
        WriteLine(stderr, TerminalText(warning.place) + ": " + TerminalText(warning.reason));
    }
    for (const DiffTrouble& trouble : result.troubles) {
        WriteLine(stderr, TerminalText(trouble.place) + ": " + TerminalText(trouble.reason));
    }
    PrintMessage(FormatText(text::kDiffCounts, {DecimalText(counts[static_cast<int>(DiffStatus::Added)]),
                                                DecimalText(counts[static_cast<int>(DiffStatus::Removed)]),
                                                DecimalText(counts[static_cast<int>(DiffStatus::Changed)])}));
    if (!written || !result.troubles.empty()) return kExitUnusable;
    return result.lines.empty() ? kExitOk : kExitEntriesFailed;
}

} // namespace

void AddDiffCommand(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string first;
        std::string second;
        bool json = false;
    };
    // The arguments must outlive parsing; the application lives as long as main.
    static Arguments arguments;

    CLI::App* diff = app.add_subcommand("diff", HelpText(text::kCliDiffHelp));
    diff->add_flag("--json", arguments.json, HelpText(text::kCliDiffJsonHelp));
    diff->add_option("A", arguments.first, HelpText(text::kCliDiffSideHelp))->required();
    diff->add_option("B", arguments.second, HelpText(text::kCliDiffSideHelp))->required();
    diff->callback([&exitCode] { exitCode = RunDiff(arguments.first, arguments.second, arguments.json); });
}

} // namespace corvid::cli
