// corvidpak unpack, list and verify: the dialog's Unpack on the command line, and two ways to look
// into an archive without writing anything.
#include "cli/commands.h"
#include "cli/console.h"

#include "formats/data_record.h"
#include "platform/core/fsops.h"
#include "platform/core/thread.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/archive_reader.h"
#include "unpack/unpack_worker.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <vector>

namespace corvid::cli {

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

namespace {

CString Number(std::uint64_t n) { return CString(Utf8ToUtf16Lossy(std::to_string(n))); }

// "文件读取失败！" with the path and the system's reason below it.
void ReportDataFileUnreadable(const CFileException& error)
{
    PrintMessage(CString(text::kFileReadFailed) + error.Path() + u": " + ReasonOf(error));
}

// --- unpack ----------------------------------------------------------------------------------

// Ctrl+C asks the worker to stop between two entries, so no temporary file is left behind; a
// second Ctrl+C ends the process at once.
void OnInterrupt(int)
{
    g_bStopUnpack = true;
    std::signal(SIGINT, SIG_DFL);
}

// Restores what the command changed in the process-wide state, whatever way it ends.
class UnpackSession {
public:
    UnpackSession(ConsoleWindowSink& window, ConsoleMessageBoxSink& boxes)
        : m_previousBoxes(SetMessageBoxSink(&boxes)), m_previousWindow(g_hMainDlg),
          m_previousInterrupt(std::signal(SIGINT, OnInterrupt))
    {
        g_hMainDlg = &window;
    }
    ~UnpackSession()
    {
        std::signal(SIGINT, m_previousInterrupt == SIG_ERR ? SIG_DFL : m_previousInterrupt);
        g_hMainDlg = m_previousWindow;
        SetMessageBoxSink(m_previousBoxes);
    }
    UnpackSession(const UnpackSession&) = delete;
    UnpackSession& operator=(const UnpackSession&) = delete;

private:
    MessageBoxSink* m_previousBoxes;
    HWND m_previousWindow;
    void (*m_previousInterrupt)(int);
};

int RunUnpack(const std::string& archiveArgument, const std::string& outDirArgument)
{
    const std::optional<CString> archive = ArgumentPath(archiveArgument);
    const std::optional<CString> outDir = ArgumentPath(outDirArgument);
    if (!archive || !outDir) return kExitUnusable;
    // An empty folder would make the output folder "\", the root of the file system.
    if (outDir->IsEmpty()) {
        PrintMessage(text::kCliEmptyOutDir);
        return kExitUnusable;
    }

    // As the dialog's Unpack command: open the data file, fix the output folder, start the worker.
    g_strPakPath = *archive;
    CFileException openError;
    if (!g_pakIn.Open(g_strPakPath, CFile::modeRead, &openError)) {
        ReportDataFileUnreadable(openError);
        return kExitUnusable;
    }
    g_strOutDir = *outDir + u'\\';
    // One level, as the dialog does; the worker makes deeper levels as it needs them.
    if (GetFileAttributesW(g_strOutDir) == INVALID_FILE_ATTRIBUTES) {
        CreateDirectoryW(g_strOutDir, nullptr);
    }

    ConsoleWindowSink window(g_unpackSummary.fileEntries, StderrIsTerminal());
    ConsoleMessageBoxSink boxes(&window);
    {
        UnpackSession session(window, boxes);
        if (AfxBeginThread(UnpackThreadProc, nullptr)) {
            while (!WaitForWorkerThreads(std::chrono::seconds(1))) {
            }
        } else {
            UnpackThreadProc(nullptr); // no thread to be had: the same worker, on this one
        }
    }

    if (g_unpackSummary.archiveUnusable) return kExitUnusable;
    if (g_unpackSummary.entriesFailed > 0 || g_unpackSummary.stopped) return kExitEntriesFailed;
    return kExitOk;
}

// --- list ------------------------------------------------------------------------------------

struct ListedItem {
    CString path;
    bool isFolder = false;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// Every folder record, then in stored order the files of each folder; a subfolder entry only
// when no folder record of its own lists it.
std::vector<ListedItem> ListArchive(const Manifest& manifest)
{
    std::set<std::u16string> folderPaths;
    for (const ManifestFolder& folder : manifest.folders) folderPaths.insert(folder.path);

    std::vector<ListedItem> items;
    for (const ManifestFolder& folder : manifest.folders) {
        items.push_back({CString(folder.path), true, 0, 0, 0});
        for (const ManifestEntry& entry : folder.entries) {
            const CString path = ArchivePathOf(folder, entry);
            if (entry.isSubfolder && folderPaths.contains(path)) continue;
            items.push_back({path, entry.isSubfolder, entry.typeCode, entry.fileSize, entry.dataOffset});
        }
    }
    return items;
}

// The archive's manifest, read and checked whole, under the pair's lock; with `pak`, the data
// file is opened under the same lock, so both come from one version of the archive. On failure
// its one message is printed.
std::optional<Manifest> LoadManifestOrSay(const CString& archive, CFile* pak = nullptr)
{
    try {
        const ArchivePairLock pairLock(archive);
        CFileException openError;
        if (pak && !pak->Open(archive, CFile::modeRead, &openError)) {
            ReportDataFileUnreadable(openError);
            return std::nullopt;
        }
        return LoadManifest(ManifestPathOf(archive));
    } catch (const ArchiveError& e) {
        PrintMessage(e.Message());
        return std::nullopt;
    }
}

int RunList(const std::string& archiveArgument, bool json)
{
    const std::optional<CString> archive = ArgumentPath(archiveArgument);
    if (!archive) return kExitUnusable;
    const std::optional<Manifest> manifest = LoadManifestOrSay(*archive);
    if (!manifest) return kExitUnusable;

    const std::vector<ListedItem> items = ListArchive(*manifest);
    std::string out;
    if (json) {
        nlohmann::json array = nlohmann::json::array();
        for (const ListedItem& item : items) {
            array.push_back({{"path", Utf16ToUtf8Lossy(item.path)},
                             {"kind", item.isFolder ? "folder" : "file"},
                             {"type", item.type},
                             {"size", item.size},
                             {"offset", item.offset}});
        }
        out = array.dump(2) + "\n";
    } else {
        for (const ListedItem& item : items) out += TerminalText(item.path) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitUnusable;
}

// --- verify ----------------------------------------------------------------------------------

class Verifier {
public:
    explicit Verifier(DataFileReader& data) : m_data(data) {}

    void Problem(const CString& path, const CString& reason)
    {
        ++m_problems;
        WriteLine(stderr, TerminalText(path) + ": " + TerminalText(reason));
    }

    void Name(const CString& path, std::u16string_view name, bool mustNameSomething)
    {
        const NameProblem problem = CheckArchiveName(name, mustNameSomething);
        if (problem != NameProblem::None) Problem(path, NameProblemText(problem));
    }

    // Inflates one record without writing it anywhere; the zlib stream's own Adler-32 is checked
    // as it ends.
    void File(const ManifestFolder& folder, const ManifestEntry& entry)
    {
        ++m_files;
        const CString path = ArchivePathOf(folder, entry);
        DataRecord record;
        try {
            if (!m_data.ReadSizes(entry.dataOffset, record)) {
                Problem(path, text::kReasonRecordOutside);
                return;
            }
            const std::uint64_t produced = m_data.Inflate(record, [](std::span<const std::uint8_t>) {});
            if (produced != record.uncompressedSize) {
                Problem(path, FormatText(text::kVerifySizeMismatch,
                                         {Number(produced), Number(record.uncompressedSize)}));
            }
        } catch (const StreamTooLongError&) {
            Problem(path, text::kReasonStreamTooLong);
            return;
        } catch (const InflateError&) {
            Problem(path, text::kReasonBadStream);
            return;
        } catch (const CFileException& e) {
            Problem(path, CString(text::kReasonReadData) + u"：" + ReasonOf(e));
            return;
        } catch (const std::bad_alloc&) {
            Problem(path, text::kReasonOutOfMemory);
            return;
        }
        if (record.uncompressedSize != entry.fileSize) {
            Problem(path, FormatText(text::kVerifyEntrySizeMismatch,
                                     {Number(record.uncompressedSize), Number(entry.fileSize)}));
        }
    }

    std::uint32_t Problems() const { return m_problems; }
    std::uint32_t Files() const { return m_files; }

private:
    DataFileReader& m_data;
    std::uint32_t m_problems = 0;
    std::uint32_t m_files = 0;
};

int RunVerify(const std::string& archiveArgument)
{
    const std::optional<CString> archive = ArgumentPath(archiveArgument);
    if (!archive) return kExitUnusable;
    CFile pak;
    const std::optional<Manifest> manifest = LoadManifestOrSay(*archive, &pak);
    if (!manifest) return kExitUnusable;
    std::optional<DataFileReader> data;
    try {
        data.emplace(pak);
    } catch (const CFileException& e) {
        ReportDataFileUnreadable(e);
        return kExitUnusable;
    }

    Verifier verifier(*data);
    verifier.Name(CString(manifest->rootName), manifest->rootName, true);
    for (const ManifestFolder& folder : manifest->folders) {
        verifier.Name(CString(folder.path), folder.path, false);
        for (const ManifestEntry& entry : folder.entries) {
            verifier.Name(ArchivePathOf(folder, entry), entry.name, !entry.isSubfolder);
            if (!entry.isSubfolder) verifier.File(folder, entry);
        }
    }

    if (verifier.Problems() == 0) {
        const std::string line =
            TerminalText(FormatText(text::kVerifyPassed, {Number(verifier.Files())}));
        WriteLine(stdout, line);
        return kExitOk;
    }
    PrintMessage(FormatText(text::kVerifyFailed,
                            {Number(verifier.Problems()), Number(verifier.Files())}));
    return kExitEntriesFailed;
}

} // namespace

void AddUnpackCommands(CLI::App& app, int& exitCode)
{
    struct Arguments {
        std::string archive;
        std::string outDir;
        bool json = false;
    };
    // The arguments must outlive parsing; the application lives as long as main.
    static Arguments arguments;

    CLI::App* unpack = app.add_subcommand("unpack", HelpText(text::kCliUnpackHelp));
    unpack->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliArchiveHelp))->required();
    unpack->add_option("OUTDIR", arguments.outDir, HelpText(text::kCliOutDirHelp))->required();
    unpack->callback([&exitCode] { exitCode = RunUnpack(arguments.archive, arguments.outDir); });

    CLI::App* list = app.add_subcommand("list", HelpText(text::kCliListHelp));
    list->add_flag("--json", arguments.json, HelpText(text::kCliJsonHelp));
    list->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliArchiveHelp))->required();
    list->callback([&exitCode] { exitCode = RunList(arguments.archive, arguments.json); });

    CLI::App* verify = app.add_subcommand("verify", HelpText(text::kCliVerifyHelp));
    verify->add_option("ARCHIVE", arguments.archive, HelpText(text::kCliArchiveHelp))->required();
    verify->callback([&exitCode] { exitCode = RunVerify(arguments.archive); });
}

} // namespace corvid::cli
