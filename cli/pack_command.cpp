// corvidpak update [-o NEW] [-j N] [-q] ARCHIVE FOLDER: the archive with a folder's files copied over
// its tree; prints each path replaced (its bytes differ from the archive's) and added, then the
// counts, those given unchanged among them. Exits as pack does; a folder holding nothing but the
// archive's root folder is refused (exit 2), not warned about.
//
// corvidpak pack [-j N] [--fast] [--reuse OLD] [-v|-q] FOLDER TARGET: the dialog's Pack on the
// command line, through the same core; -j N (--threads N) compresses on N threads instead of one
// per core; --fast compresses with libdeflate (PackCompression::Fast), refused where the build
// has none; --reuse OLD copies OLD's records of unchanged files (by default the target's, as the
// dialog does); -v lists each file packed on stdout; -q says nothing unless the pack fails;
// --backup (update's too) keeps the pair it replaces as TARGET.bak and TARGET.bak.MAN, unless a
// backup is there already (PackBackup).
//
// Exit status: 0 when the archive was written; 1 when it was written with a warning (files of
// ours left out, a folder above MEDIA given); 2 for bad usage and for every failure, since a
// pack either writes the whole archive or nothing at all (there is no "some entries failed").
#include "cli/commands.h"
#include "cli/console.h"

#include "cli/human_size.h"
#include "pack/folder_count.h"
#include "pack/pack_archive.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace corvid::cli {

namespace {

// The progress line, each file named by its path below the folder; with `verbose`, each file
// packed as a line of its archive path on stdout; unless `quiet`, each leftover of a killed run
// removed beside the pair as a line on stderr. Counts the files and bytes packed and the
// files left out (the closing message names those).
class ConsolePackProgress : public PackEvents {
public:
    ConsolePackProgress(ProgressLine& line, const CString& folderText, bool verbose, bool quiet)
        : m_line(line), m_folderPrefix(TrimTrailingBackslashes(folderText) + u'\\'), m_verbose(verbose), m_quiet(quiet)
    {
    }
    void FileStarted(const CString& path, std::uint64_t size) override
    {
        const CString below = Below(path);
        m_line.Update(m_files, m_bytesRead, below);
        ++m_files;
        m_bytes += size;
        m_last = below;
        if (m_verbose) {
            m_line.Clear();
            WriteLine(stdout, TerminalText(u"MEDIA/" + below));
        }
    }
    // Bytes move the line within a large file, and name the file they came from: the one being
    // worked on, however long ago it was started.
    void BytesRead(const CString& path, std::uint64_t bytes) override
    {
        m_bytesRead += bytes;
        if (path != m_reading) {
            m_reading = path;
            m_readingBelow = Below(path);
        }
        m_line.Update(m_files > 0 ? m_files - 1 : 0, m_bytesRead, m_readingBelow);
    }
    void FileSkipped(const CString& /*path*/, const CString& /*reason*/) override { ++m_skipped; }
    void LeftoverRemoved(const CString& path) override
    {
        if (m_quiet) return;
        m_line.Clear();
        WriteLine(stderr, TerminalText(CString(text::kCliLeftoverRemoved) + path));
    }
    // The last file's end on the progress line, before the closing message.
    void Finished()
    {
        if (m_files > 0) m_line.Update(m_files, m_bytes, m_last);
    }
    std::uint64_t Files() const { return m_files; }
    std::uint64_t Bytes() const { return m_bytes; }
    std::uint64_t Skipped() const { return m_skipped; }

private:
    CString Below(const CString& path) const
    {
        CString below = path.starts_with(m_folderPrefix) ? CString(path.substr(m_folderPrefix.size())) : path;
        below.Replace(u'\\', u'/');
        return below;
    }

    ProgressLine& m_line;
    const CString m_folderPrefix; // as the walk builds paths: the folder and one "\\"
    bool m_verbose;
    bool m_quiet;
    std::uint64_t m_files = 0;
    std::uint64_t m_bytes = 0;     // the sizes of the files started
    std::uint64_t m_bytesRead = 0; // what was read of them
    CString m_reading;             // the file the last bytes came from, and its path below the folder
    CString m_readingBelow;
    std::uint64_t m_skipped = 0;
    CString m_last;
};

// "1 file", "2 files" (in Chinese, one form for every count).
CString FileCount(std::uint64_t count)
{
    return FormatText(count == 1 ? text::kFileCountOne : text::kFileCount, {DecimalText(count)});
}

// What became of the replaced pair, when a backup was asked for and there was one to replace.
void PrintBackup(const PackResult& result)
{
    const CString backup = result.dataFile + u".bak";
    if (result.backup == PackBackup::Made) {
        PrintMessage(FormatText(text::kBackupMade, {ShownPath(backup), ShownPath(backup + u".MAN")}));
    } else if (result.backup == PackBackup::Kept) {
        PrintMessage(FormatText(text::kBackupKept, {ShownPath(backup)}));
    }
}

// The pack's closing messages (the dialog's boxes) on stderr, below the progress line's last
// state. With `quiet` (-q) they are printed only when the pack failed, since on success they tell
// of nothing but the success and of files left out (warnings).
void PrintEndMessages(const PackResult& result, ConsolePackProgress& progress, ProgressLine& line, bool quiet)
{
    if (quiet && result.written) return;
    if (!quiet) {
        progress.Finished();
        line.Finish();
    }
    for (const CString& text : PackEndMessages(result)) PrintMessage(text);
}

// What pack and update do before they start: for a pack (`warnMedia`), warn (unless `quiet`) when
// the folder holds nothing but MEDIA (the archive is written as asked, but would hold
// MEDIA/MEDIA/...; the warning says so, and returns true; an update refuses such a folder
// instead), and give the progress line its totals from one listing of the tree, no file read
// (update's copied records are not counted: they take little time beside the files).
bool BeforeThePack(const CString& folder, ProgressLine& line, bool quiet, bool warnMedia, const std::atomic<bool>& stop)
{
    bool warned = false;
    if (const std::optional<CString> media = warnMedia ? LoneMediaFolder(folder) : std::nullopt) {
        if (!quiet) PrintMessage(FormatText(text::kCliPackMediaInMedia, {ShownPath(folder), ShownPath(*media)}));
        warned = true;
    }
    if (!quiet && StderrIsTerminal()) {
        const FolderCount count = CountFolder(folder, stop);
        line.Start(count.files, count.bytes);
    }
    return warned;
}

// What `corvidpak pack` was asked besides its folder and target.
struct PackOptions {
    unsigned threads = kAllCores;
    bool fast = false;
    std::string reuse;
    bool verbose = false;
    bool quiet = false;
    bool backup = false;
};

int RunPack(const std::string& folderArgument, const std::string& targetArgument, const PackOptions& options)
{
    const bool fast = options.fast;
    const std::string& reuseArgument = options.reuse;
    if (fast && !FastDeflateAvailable()) {
        PrintMessage(text::kPackFastUnavailable);
        return kExitUnusable;
    }
    const std::optional<CString> folder = ArgumentPath(folderArgument);
    const std::optional<CString> target = ArgumentPath(targetArgument);
    if (!folder || !target) return kExitUnusable;
    PackReuse reuse;
    if (!reuseArgument.empty()) {
        const std::optional<CString> archive = ArgumentPath(reuseArgument);
        if (!archive) return kExitUnusable;
        reuse = PackReuse{PackReuse::From::Archive, *archive};
    }

    // Ctrl+C, SIGTERM and SIGHUP end the pack before its next slice, so that its temporary files
    // are removed; the exit status then tells the signal, as shells expect.
    std::atomic<bool> stop{false};
    const InterruptToStop interrupt(stop);
    ProgressLine line(StderrIsTerminal() && !options.quiet);
    ConsolePackProgress progress(line, *folder, options.verbose, options.quiet);
    const bool warned = BeforeThePack(*folder, line, options.quiet, true, stop);
    PackRequest request;
    request.folder = *folder;
    request.target = *target;
    request.threads = options.threads;
    request.compression = fast ? PackCompression::Fast : PackCompression::Standard;
    request.reuse = reuse;
    request.backup = options.backup;
    const PackResult result = PackArchive(request, progress, stop);
    PrintEndMessages(result, progress, line, options.quiet);
    if (!result.written) return interrupt.ExitStatus(kExitUnusable);
    if (!options.quiet) {
        PrintBackup(result);
        PrintMessage(FormatText(ByCount(progress.Files(), text::kCliPackWroteOne, text::kCliPackWrote),
                                {ShownPath(result.dataFile), ShownPath(result.manifestFile),
                                 CString(Utf8ToUtf16Lossy(GroupedCount(progress.Files()))),
                                 CString(Utf8ToUtf16Lossy(HumanSize(progress.Bytes())))}));
    }
    // Written, but not quite the tree as given: as an unpack with warnings, exit 1. A stop that
    // came once the pair was in place came too late to stop anything: the run succeeded.
    return warned || progress.Skipped() > 0 ? kExitEntriesFailed : kExitOk;
}

// True when `update FOLDER ARCHIVE` was given, the folder first (said).
bool SaidUpdateArgumentsSwapped(const std::string& archiveArgument, const std::string& folderArgument)
{
    const std::optional<CString> archive = Utf8ToUtf16(archiveArgument);
    const std::optional<CString> folder = Utf8ToUtf16(folderArgument);
    if (!archive || !folder) return false;
    const DWORD archiveAttributes = GetFileAttributesW(*archive);
    const DWORD folderAttributes = GetFileAttributesW(*folder);
    if (archiveAttributes == INVALID_FILE_ATTRIBUTES || (archiveAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    PrintMessage(FormatText(text::kCliUpdateSwapped, {ShownPath(*archive), ShownPath(*folder)}));
    return true;
}

// -q: errors only, as for pack: no progress, no warnings, no lists, no count; a failure's
// messages are still printed.
int RunUpdate(const std::string& archiveArgument, const std::string& folderArgument, const std::string& outputArgument,
              unsigned threads, bool quiet, bool backup)
{
    if (SaidUpdateArgumentsSwapped(archiveArgument, folderArgument)) return kExitUnusable;
    const std::optional<CString> archive = ArchiveArgument(archiveArgument);
    const std::optional<CString> folder = ArgumentPath(folderArgument);
    if (!archive || !folder) return kExitUnusable;
    CString target;
    if (!outputArgument.empty()) {
        const std::optional<CString> output = ArgumentPath(outputArgument);
        if (!output) return kExitUnusable;
        target = *output;
    }

    std::atomic<bool> stop{false};
    const InterruptToStop interrupt(stop);
    ProgressLine line(StderrIsTerminal() && !quiet);
    ConsolePackProgress progress(line, *folder, false, quiet);
    BeforeThePack(*folder, line, quiet, false, stop);
    UpdateRequest request;
    request.archive = *archive;
    request.folder = *folder;
    request.target = target;
    request.threads = threads;
    request.backup = backup;
    const PackResult result = UpdateArchive(request, progress, stop);
    PrintEndMessages(result, progress, line, quiet);
    if (!result.written) return interrupt.ExitStatus(kExitUnusable);
    const UpdateReport& report = result.update;
    const int status = progress.Skipped() > 0 ? kExitEntriesFailed : kExitOk;
    if (quiet) return status; // written: a stop came too late to stop it
    line.Finish();
    for (const CString& path : report.replaced) {
        WriteLine(stdout, TerminalText(CString(text::kCliUpdateReplaced) + path));
    }
    for (const CString& path : report.added) WriteLine(stdout, TerminalText(CString(text::kCliUpdateAdded) + path));
    PrintBackup(result);
    const CString written = target.IsEmpty() ? *archive : PackTargetPath(target);
    PrintMessage(FormatText(text::kCliUpdateSummary,
                            {ShownPath(written), FileCount(report.replaced.size()), FileCount(report.added.size()),
                             FileCount(report.unchanged.size()), FileCount(report.kept)}));
    return status;
}

} // namespace

void AddUpdateCommand(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string archive;
        std::string folder;
        std::string output;
        unsigned threads = kAllCores;
        bool quiet = false;
        bool backup = false;
    };
    static Arguments arguments;

    CLI::App* update = app.add_subcommand("update", HelpText(text::kCliUpdateHelp));
    update->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliUpdateArchiveHelp))->required();
    update->add_option("FOLDER", arguments.folder, HelpText(text::kCliUpdateFolderHelp))->required();
    update->add_option("-o,--output", arguments.output, HelpText(text::kCliUpdateOutputHelp))->option_text("NEW");
    update->add_option("-j,--threads", arguments.threads, HelpText(text::kCliPackThreadsHelp))
        ->check(CLI::Range(1u, 1024u));
    update->add_flag("-q,--quiet", arguments.quiet, HelpText(text::kCliQuietHelp));
    update->add_flag("--backup", arguments.backup, HelpText(text::kCliBackupHelp));
    update->callback([&exitCode] {
        exitCode = RunUpdate(arguments.archive, arguments.folder, arguments.output, arguments.threads, arguments.quiet,
                             arguments.backup);
    });
}

void AddPackCommand(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string folder;
        std::string target;
        PackOptions options;
    };
    // The arguments must outlive parsing; the application lives as long as main.
    static Arguments arguments;

    CLI::App* pack = app.add_subcommand("pack", HelpText(text::kCliPackHelp));
    pack->add_option("FOLDER", arguments.folder, HelpText(text::kCliPackFolderHelp))->required();
    pack->add_option("TARGET", arguments.target, HelpText(text::kCliPackTargetHelp))->required();
    // The default is one thread per core; the archive's bytes do not depend on the count.
    pack->add_option("-j,--threads", arguments.options.threads, HelpText(text::kCliPackThreadsHelp))
        ->check(CLI::Range(1u, 1024u));
    // Off by default: its bytes differ from compress()'s (the help says so, and names the limit).
    static_assert(kPackFastWholeLimit == std::size_t{32} << 20, "kCliPackFastHelp names the whole-file limit");
    pack->add_flag("--fast", arguments.options.fast, HelpText(text::kCliPackFastHelp));
    pack->add_option("--reuse", arguments.options.reuse, HelpText(text::kCliPackReuseHelp))->option_text("OLD");
    CLI::Option* verbose = pack->add_flag("-v,--verbose", arguments.options.verbose, HelpText(text::kCliVerboseHelp));
    pack->add_flag("-q,--quiet", arguments.options.quiet, HelpText(text::kCliQuietHelp))->excludes(verbose);
    pack->add_flag("--backup", arguments.options.backup, HelpText(text::kCliBackupHelp));
    pack->callback([&exitCode] { exitCode = RunPack(arguments.folder, arguments.target, arguments.options); });
}

} // namespace corvid::cli
