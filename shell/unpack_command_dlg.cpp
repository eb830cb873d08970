// The Unpack command of the main dialog: asks for a data file (unless one was dropped) and an
// output folder, opens the data file and starts the unpack worker on a thread of its own; and,
// once the worker is done, offers the unpacked tree to the Pack command.
#include "shell/corvid_dlg.h"

#include "archive/archive_names.h"
#include "archive/pair_paths.h"
#include "formats/layout.h"
#include "pack/pack_archive.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"
#include "platform/core/thread.h"
#include "platform/ui/file_dialog.h"
#include "res/resource.h"
#include "res/strings.h"
#include "shell/unpack_worker.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Closes the data file again unless the worker has taken it over.
class DataFileHandOver {
public:
    ~DataFileHandOver()
    {
        if (!m_handedOver) g_pakIn.Abort(); // only read from; nothing can be lost
    }
    void HandOver() { m_handedOver = true; }

private:
    bool m_handedOver = false;
};

// The root name in the header of the manifest of the data file at `pakPath`; nothing when the
// header cannot be read. Only the header is read, however long the manifest is.
std::optional<CString> ReadRootName(const CString& pakPath)
{
    CFile manifest;
    if (!manifest.Open(corvid::FindManifestPath(pakPath), CFile::modeRead)) return std::nullopt;
    try {
        std::array<std::uint8_t, corvid::layout::kHeaderRootNameOffset> head{};
        if (manifest.Read(head.data(), head.size()) != head.size()) return std::nullopt;
        // u16 little-endian: the root name's length in UTF-16 units, the units following.
        const std::size_t units = head[corvid::layout::kHeaderRootLengthOffset] |
                                  (std::size_t{head[corvid::layout::kHeaderRootLengthOffset + 1]} << 8);
        std::vector<std::uint8_t> bytes(units * 2);
        if (manifest.Read(bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
        CString root;
        for (std::size_t i = 0; i < units; ++i) {
            root.push_back(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        }
        return root;
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

} // namespace

void CCorvidDlg::OnUnpack() { RunUnpackCommand(std::nullopt); }

void CCorvidDlg::RunUnpackCommand(const std::optional<CString>& archive)
{
    // One run at a time, for the worker's state admits no more. The folder browser leaves the
    // dialog usable, so the command is refused while it is being set up as well as while its
    // worker runs; the button shows it, disabled from here to the worker's end sequence.
    // A pack under way has the button disabled too.
    if (m_unpackSettingUp || m_unpackWorkerActive || m_packRunning || m_closeResult != 0) return;
    m_unpackSettingUp = true;
    if (CWnd* unpack = GetDlgItem(IDC_UNPACK)) unpack->EnableWindow(FALSE);

    const bool started = SetUpUnpack(archive);

    m_unpackSettingUp = false;
    if (!started) {
        if (CWnd* unpack = GetDlgItem(IDC_UNPACK)) unpack->EnableWindow(TRUE);
    }
    // A close asked for while the pickers were open is carried out now.
    if (const int closeResult = m_closeResult; closeResult != 0) {
        m_closeResult = 0;
        EndAfterUnpack(closeResult);
    }
}

bool CCorvidDlg::SetUpUnpack(const std::optional<CString>& archive)
{
    // The previous worker may have sent its last busy message but not yet returned (its final
    // status text is on its way): it finishes before its state is set up anew.
    WaitForUnpackWorker(false);
    if (m_closeResult != 0) return false;

    CString chosenFile;
    if (archive) {
        chosenFile = *archive; // dropped onto the dialog: the picker is not needed
    } else {
        CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, corvid::text::kUnpackFileFilter, nullptr, 0, TRUE);
        const CString startFolder = m_lastFolder;
        if (!startFolder.IsEmpty()) dlg.m_ofn.lpstrInitialDir = startFolder.c_str();
        if (dlg.DoModal() != IDOK || m_closeResult != 0) return false;
        chosenFile = dlg.GetPathName();
        NoteFolderUsed(chosenFile, false);
    }

    // The picker shows every file: a manifest chosen stands for its data file beside it.
    g_strPakPath = corvid::DataFilePathFor(chosenFile);

    // Held without sharing from here until the worker closes it.
    if (!g_pakIn.Open(g_strPakPath, CFile::modeRead)) {
        AfxMessageBox(corvid::text::kFileReadFailed, MB_OK);
        return false;
    }
    DataFileHandOver dataFile;

    const std::optional<CString> chosen = BrowseForFolder(m_lastFolder);
    if (!chosen) return false;
    const CString& folder = *chosen;

    // Cancelled, or an item with no place in the file system: an empty folder would make the
    // output folder the file system's root, so nothing is unpacked.
    if (folder.IsEmpty() || m_closeResult != 0) return false;
    NoteFolderUsed(folder, true);

    g_strOutDir = folder + u"\\";

    // One level only, and the result is left to the worker: when the parent is missing too, the
    // worker creates the levels it needs below; any other failure it reports with each entry.
    if (GetFileAttributesW(g_strOutDir) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(g_strOutDir, nullptr);

    // Set before the start: the worker's first busy message can only be handled after this
    // command has returned.
    m_unpackWorkerActive = true;
    if (AfxBeginThread(UnpackThreadProc, nullptr, THREAD_PRIORITY_NORMAL, 0, 0, nullptr) == nullptr) {
        m_unpackWorkerActive = false;
        AfxMessageBox(corvid::text::kUnpackNotStarted, MB_OK);
        return false;
    }
    dataFile.HandOver();
    return true;
}

void CCorvidDlg::OfferUnpackedTree()
{
    if (g_unpackSummary.archiveUnusable) return;
    CString packFolder;
    GetDlgItemTextW(IDC_MEDIA_DIR, packFolder);
    if (!packFolder.IsEmpty()) return; // the user's own choice stays

    // The manifest is read again for its header alone: the worker keeps no more than counts.
    const std::optional<CString> root = ReadRootName(g_strPakPath);
    if (!root) return;
    CString tree = g_strOutDir;
    if (!corvid::NamesOutputFolder(*root)) {
        for (const char16_t unit : *root) tree.push_back(unit == u'/' ? u'\\' : unit);
    }
    tree = TrimTrailingBackslashes(tree);
    // Only a folder that is there: the archive may have been replaced since, or the walk stopped
    // before its root.
    const DWORD attributes = GetFileAttributesW(tree);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
    SetDlgItemTextW(IDC_MEDIA_DIR, ShownPath(tree));
}
