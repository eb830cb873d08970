// corvidpak pack [-j N] FOLDER TARGET: the dialog's Pack on the command line, through the same
// core; -j N (--threads N) compresses on N threads instead of one per core.
//
// Exit status: 0 when the archive was written; 2 for bad usage and for every failure, since a
// pack either writes the whole archive or nothing at all (there is no "some entries failed").
#include "cli/commands.h"
#include "cli/console.h"

#include "pack/pack_command.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <string>

namespace corvid::cli {

namespace {

// The progress line: "[files] path", the path's end when it is long, on one terminal row.
class ConsolePackProgress : public PackProgress {
public:
    explicit ConsolePackProgress(bool show) : m_show(show) {}
    ~ConsolePackProgress() override { Clear(); }

    void FileStarted(const CString& path, std::uint64_t /*size*/) override
    {
        ++m_files;
        if (!m_show) return;
        constexpr std::size_t kShownUnits = 48;
        std::u16string_view name(path);
        std::string shown;
        if (name.size() > kShownUnits) {
            name = name.substr(name.size() - kShownUnits);
            if (!name.empty() && name.front() >= 0xDC00 && name.front() <= 0xDFFF) name.remove_prefix(1);
            shown = "…";
        }
        shown += TerminalText(name);
        const std::string line = "\r\x1b[K[" + std::to_string(m_files) + "] " + shown;
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        m_shown = true;
    }

    void Clear()
    {
        if (!m_shown) return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }

private:
    bool m_show;
    bool m_shown = false;
    std::uint64_t m_files = 0;
};

// Message boxes of a pack: the progress line goes first, then the text on stderr.
class PackMessageBoxSink : public MessageBoxSink {
public:
    explicit PackMessageBoxSink(ConsolePackProgress& progress) : m_progress(progress) {}
    int ShowMessageBox(const CString& text, UINT /*type*/) override
    {
        m_progress.Clear();
        PrintMessage(text);
        return IDOK;
    }

private:
    ConsolePackProgress& m_progress;
};

// Ctrl+C ends the pack before its next entry, so that its temporary files are removed; a
// second Ctrl+C ends the process at once.
void OnInterrupt(int)
{
    g_bStopPack = true;
    std::signal(SIGINT, SIG_DFL);
}

// Puts back the process-wide message-box sink and Ctrl+C handler however the command ends.
class PackSession {
public:
    explicit PackSession(MessageBoxSink& boxes)
        : m_previousBoxes(SetMessageBoxSink(&boxes)), m_previousInterrupt(std::signal(SIGINT, OnInterrupt))
    {
    }
    ~PackSession()
    {
        std::signal(SIGINT, m_previousInterrupt == SIG_ERR ? SIG_DFL : m_previousInterrupt);
        SetMessageBoxSink(m_previousBoxes);
    }
    PackSession(const PackSession&) = delete;
    PackSession& operator=(const PackSession&) = delete;

private:
    MessageBoxSink* m_previousBoxes;
    void (*m_previousInterrupt)(int);
};

int RunPack(const std::string& folderArgument, const std::string& targetArgument, unsigned threads)
{
    const std::optional<CString> folder = ArgumentPath(folderArgument);
    const std::optional<CString> target = ArgumentPath(targetArgument);
    if (!folder || !target) return kExitUnusable;

    ConsolePackProgress progress(StderrIsTerminal());
    PackMessageBoxSink boxes(progress);
    PackSession session(boxes);
    return PackArchive(*folder, *target, &progress, threads) ? kExitOk : kExitUnusable;
}

} // namespace

void AddPackCommand(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string folder;
        std::string target;
        unsigned threads = kAllCores;
    };
    // The arguments must outlive parsing; the application lives as long as main.
    static Arguments arguments;

    CLI::App* pack = app.add_subcommand("pack", HelpText(text::kCliPackHelp));
    pack->add_option("FOLDER", arguments.folder, HelpText(text::kCliPackFolderHelp))->required();
    pack->add_option("TARGET", arguments.target, HelpText(text::kCliPackTargetHelp))->required();
    // The default is one thread per core; the archive's bytes do not depend on the count.
    pack->add_option("-j,--threads", arguments.threads, HelpText(text::kCliPackThreadsHelp))
        ->check(CLI::Range(1u, 1024u));
    pack->callback([&exitCode] { exitCode = RunPack(arguments.folder, arguments.target, arguments.threads); });
}

} // namespace corvid::cli
