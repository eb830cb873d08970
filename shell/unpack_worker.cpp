// The unpack worker procedure of the dialog: the unpack core run on the dialog's globals, its
// events turned into the dialog's status texts, failure list, completion message and busy state.
#include "shell/unpack_worker.h"

#include "res/resource.h"
#include "res/strings.h"
#include "platform/core/text_format.h"
#include "unpack/unpack_archive.h"

HWND g_hMainDlg = nullptr;
std::atomic<int> g_bUnpacking{0};
CString g_strPakPath;
CString g_strOutDir;
CFile g_pakIn;
std::atomic<bool> g_bStopUnpack{false};
UnpackSummary g_unpackSummary;

namespace {

using namespace corvid;

// Entry events as the dialog shows them: the status text names each file as it starts (only
// its name, not its folder); failures go to the window's list.
class DialogEvents : public UnpackEvents {
public:
    void EntryStarted(const CString& name, std::uint32_t /*index*/, std::uint32_t total,
                      std::uint64_t /*bytes*/) override
    {
        g_unpackSummary.fileEntries = total;
        SetDlgItemTextW(g_hMainDlg, IDC_STATUS, CString(text::kUnpackStatusPrefix) + name);
    }

    void EntryFailed(const CString& path, const CString& reason, std::uint32_t entries) override
    {
        g_unpackSummary.entriesFailed += entries;
        if (g_hMainDlg) g_hMainDlg->EntryFailed(path, reason);
    }
};

} // namespace

CString UnpackEndStatus(const UnpackSummary& summary)
{
    if (summary.archiveUnusable) return text::kUnpackUnusableStatus;
    const CString failed = DecimalText(summary.entriesFailed);
    const CString warned = DecimalText(summary.entriesWarned);
    CString status;
    if (summary.stopped) {
        status = FormatText(text::kUnpackStoppedStatus,
                            {DecimalText(summary.filesWritten), DecimalText(summary.fileEntries)});
        if (summary.entriesFailed > 0) status += u"\r\n" + FormatText(text::kStatusFailedCount, {failed});
    } else if (summary.entriesFailed > 0) {
        status = FormatText(text::kUnpackFailedStatus, {failed});
    } else if (summary.entriesWarned > 0) {
        return FormatText(text::kUnpackWarnedStatus, {warned});
    } else {
        return text::kUnpackDoneStatus;
    }
    if (summary.entriesWarned > 0) status += u"\r\n" + FormatText(text::kStatusWarnedCount, {warned});
    return status;
}

UINT UnpackThreadProc(void* /*param*/)
{
    g_unpackSummary = UnpackSummary();
    g_bUnpacking = 1;
    SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0);

    // The data file was opened by the Unpack command; the core closes it before the completion
    // message, as the end sequence always has.
    UnpackRequest request{g_strPakPath, g_strOutDir, &g_pakIn};
    // One thread: the dialog's stop comes from the window, after the status text that made the
    // user close it, and is to end the run right after that file, as it always has. Records
    // inflated ahead would be finished before the window's request arrives.
    request.threads = 1;
    DialogEvents events;
    const UnpackResult result = UnpackArchive(request, events, g_bStopUnpack);

    g_unpackSummary.filesWritten = result.filesWritten;
    g_unpackSummary.foldersCreated = result.foldersCreated;
    g_unpackSummary.entriesFailed = result.entriesFailed;
    g_unpackSummary.entriesWarned = result.entriesWarned;
    g_unpackSummary.fileEntries = result.fileEntries;
    g_unpackSummary.archiveUnusable = result.archiveUnusable;
    g_unpackSummary.stopped = result.stopped;

    try {
        AfxMessageBox(result.message, MB_OK);
    } catch (...) {
        // The busy state must be cleared whatever the message box did.
    }
    // Cleared here, not at the start, so that a stop asked for before the worker got going is
    // not lost; the next run starts without one.
    g_bStopUnpack = false;
    g_bUnpacking = 0;
    SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0);
    SetDlgItemTextW(g_hMainDlg, IDC_STATUS, UnpackEndStatus(g_unpackSummary));
    return 0;
}
