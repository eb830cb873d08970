// The Unpack command of the main dialog: asks for a data file and an output folder, opens the
// data file and starts the unpack worker on a thread of its own.
#include "shell/corvid_dlg.h"

#include "platform/core/fsops.h"
#include "platform/core/thread.h"
#include "platform/qt/file_dialog.h"
#include "res/resource.h"
#include "res/strings.h"
#include "unpack/archive_reader.h"
#include "unpack/unpack_worker.h"

#include <optional>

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

} // namespace

void CCorvidDlg::OnUnpack()
{
    // One run at a time, for the worker's state admits no more. The folder browser leaves the
    // dialog usable, so the command is refused while it is being set up as well as while its
    // worker runs; the button shows it, disabled from here to the worker's end sequence.
    // A pack under way has the button disabled too.
    if (m_unpackSettingUp || m_unpackWorkerActive || m_packRunning || m_closeResult != 0) return;
    m_unpackSettingUp = true;
    if (CWnd* unpack = GetDlgItem(IDC_UNPACK)) unpack->EnableWindow(FALSE);

    const bool started = SetUpUnpack();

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

bool CCorvidDlg::SetUpUnpack()
{
    // The previous worker may have sent its last busy message but not yet returned (its final
    // status text is on its way): it finishes before its state is set up anew.
    WaitForUnpackWorker(false);
    if (m_closeResult != 0) return false;

    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, corvid::text::kUnpackFileFilter, nullptr, 0, TRUE);
    if (dlg.DoModal() != IDOK || m_closeResult != 0) return false;

    // The picker shows every file: a manifest chosen stands for its data file beside it.
    g_strPakPath = corvid::DataFilePathFor(dlg.GetPathName());

    // Held without sharing from here until the worker closes it.
    if (!g_pakIn.Open(g_strPakPath, CFile::modeRead)) {
        AfxMessageBox(corvid::text::kFileReadFailed, MB_OK);
        return false;
    }
    DataFileHandOver dataFile;

    const std::optional<CString> chosen = BrowseForFolder();
    if (!chosen) return false;
    const CString& folder = *chosen;

    // Cancelled, or an item with no place in the file system: an empty folder would make the
    // output folder the file system's root, so nothing is unpacked.
    if (folder.IsEmpty() || m_closeResult != 0) return false;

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
