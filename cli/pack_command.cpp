// corvidpak update [-o NEW] [-j N] ARCHIVE FOLDER: the archive with a folder's files copied over
// its tree; prints each path replaced and added, then a count. Exits as pack does.
//
// corvidpak pack [-j N] [--fast] [--reuse OLD] FOLDER TARGET: the dialog's Pack on the command
// line, through the same core; -j N (--threads N) compresses on N threads instead of one per
// core; --fast compresses with libdeflate (PackCompression::Fast), refused where the build has
// none; --reuse OLD copies OLD's records of unchanged files (by default the target's, as the
// dialog does).
//
// Exit status: 0 when the archive was written; 1 when it was written with a warning (files of
// ours left out, a folder above MEDIA given); 2 for bad usage and for every failure, since a
// pack either writes the whole archive or nothing at all (there is no "some entries failed").
#include "cli/commands.h"
#include "cli/console.h"

#include "pack/pack_command.h"
#include "platform/core/file.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace corvid::cli {

namespace {

// The progress line: "[files] path", the path's end when it is long, on one terminal row. Files
// left out are counted; the closing message names them.
class ConsolePackProgress : public PackProgress {
public:
    explicit ConsolePackProgress(ProgressLine& line) : m_line(line) {}
    void FileStarted(const CString& path, std::uint64_t /*size*/) override { m_line.Show(++m_files, 0, path); }
    void FileSkipped(const CString& /*path*/, const CString& /*reason*/) override { ++m_skipped; }
    std::uint64_t Skipped() const { return m_skipped; }

private:
    ProgressLine& m_line;
    std::uint64_t m_files = 0;
    std::uint64_t m_skipped = 0;
};

// Puts back the process-wide message-box sink however the command ends.
class MessageBoxSession {
public:
    explicit MessageBoxSession(MessageBoxSink& boxes) : m_previous(SetMessageBoxSink(&boxes)) {}
    ~MessageBoxSession() { SetMessageBoxSink(m_previous); }
    MessageBoxSession(const MessageBoxSession&) = delete;
    MessageBoxSession& operator=(const MessageBoxSession&) = delete;

private:
    MessageBoxSink* m_previous;
};

int RunPack(const std::string& folderArgument, const std::string& targetArgument, unsigned threads, bool fast,
            const std::string& reuseArgument)
{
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
    const InterruptToStop interrupt(g_bStopPack);
    ProgressLine line(StderrIsTerminal());
    ConsolePackProgress progress(line);
    ConsoleMessageBoxSink boxes(&line);
    const MessageBoxSession session(boxes);
    // The archive is written as asked; the warning says what it will hold.
    bool warned = false;
    if (const std::optional<CString> media = LoneMediaFolder(*folder)) {
        PrintMessage(FormatText(text::kCliPackMediaInMedia, {ShownPath(*folder), ShownPath(*media)}));
        warned = true;
    }
    const PackCompression compression = fast ? PackCompression::Fast : PackCompression::Standard;
    if (!PackArchive(*folder, *target, &progress, threads, compression, reuse)) {
        return interrupt.ExitStatus(kExitUnusable);
    }
    // Written, but not quite the tree as given: as an unpack with warnings, exit 1.
    return interrupt.ExitStatus(warned || progress.Skipped() > 0 ? kExitEntriesFailed : kExitOk);
}

int RunUpdate(const std::string& archiveArgument, const std::string& folderArgument, const std::string& outputArgument,
              unsigned threads)
{
    const std::optional<CString> archive = ArchiveArgument(archiveArgument);
    const std::optional<CString> folder = ArgumentPath(folderArgument);
    if (!archive || !folder) return kExitUnusable;
    CString target;
    if (!outputArgument.empty()) {
        const std::optional<CString> output = ArgumentPath(outputArgument);
        if (!output) return kExitUnusable;
        target = *output;
    }

    const InterruptToStop interrupt(g_bStopPack);
    ProgressLine line(StderrIsTerminal());
    ConsolePackProgress progress(line);
    ConsoleMessageBoxSink boxes(&line);
    const MessageBoxSession session(boxes);
    // The files would land in MEDIA/MEDIA/...: written as asked, with the same warning as pack's.
    bool warned = false;
    if (const std::optional<CString> media = LoneMediaFolder(*folder)) {
        PrintMessage(FormatText(text::kCliPackMediaInMedia, {ShownPath(*folder), ShownPath(*media)}));
        warned = true;
    }
    UpdateReport report;
    if (!UpdateArchive(*archive, *folder, target, &progress, threads, &report)) {
        return interrupt.ExitStatus(kExitUnusable);
    }
    line.Clear();
    for (const CString& path : report.replaced)
        WriteLine(stdout, TerminalText(CString(text::kCliUpdateReplaced) + path));
    for (const CString& path : report.added) WriteLine(stdout, TerminalText(CString(text::kCliUpdateAdded) + path));
    const CString written = target.IsEmpty() ? *archive : PackTargetPath(target);
    PrintMessage(FormatText(text::kCliUpdateSummary, {ShownPath(written), DecimalText(report.replaced.size()),
                                                      DecimalText(report.added.size()), DecimalText(report.kept)}));
    return interrupt.ExitStatus(warned || progress.Skipped() > 0 ? kExitEntriesFailed : kExitOk);
}

} // namespace

void AddUpdateCommand(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string archive;
        std::string folder;
        std::string output;
        unsigned threads = kAllCores;
    };
    static Arguments arguments;

    CLI::App* update = app.add_subcommand("update", HelpText(text::kCliUpdateHelp));
    update->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliUpdateArchiveHelp))->required();
    update->add_option("FOLDER", arguments.folder, HelpText(text::kCliUpdateFolderHelp))->required();
    update->add_option("-o,--output", arguments.output, HelpText(text::kCliUpdateOutputHelp));
    update->add_option("-j,--threads", arguments.threads, HelpText(text::kCliPackThreadsHelp))
        ->check(CLI::Range(1u, 1024u));
    update->callback([&exitCode] {
        exitCode = RunUpdate(arguments.archive, arguments.folder, arguments.output, arguments.threads);
    });
}

void AddPackCommand(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string folder;
        std::string target;
        unsigned threads = kAllCores;
        bool fast = false;
        std::string reuse;
    };
    // The arguments must outlive parsing; the application lives as long as main.
    static Arguments arguments;

    CLI::App* pack = app.add_subcommand("pack", HelpText(text::kCliPackHelp));
    pack->add_option("FOLDER", arguments.folder, HelpText(text::kCliPackFolderHelp))->required();
    pack->add_option("TARGET", arguments.target, HelpText(text::kCliPackTargetHelp))->required();
    // The default is one thread per core; the archive's bytes do not depend on the count.
    pack->add_option("-j,--threads", arguments.threads, HelpText(text::kCliPackThreadsHelp))
        ->check(CLI::Range(1u, 1024u));
    // Off by default: its bytes differ from compress()'s (the help says so, and names the limit).
    static_assert(kPackFastWholeLimit == std::size_t{32} << 20, "kCliPackFastHelp names the whole-file limit");
    pack->add_flag("--fast", arguments.fast, HelpText(text::kCliPackFastHelp));
    pack->add_option("--reuse", arguments.reuse, HelpText(text::kCliPackReuseHelp));
    pack->callback([&exitCode] {
        exitCode = RunPack(arguments.folder, arguments.target, arguments.threads, arguments.fast, arguments.reuse);
    });
}

} // namespace corvid::cli
