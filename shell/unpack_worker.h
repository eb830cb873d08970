// The unpack worker of the dialog: the unpack core (unpack/unpack_archive.h) run on a thread of
// its own from the dialog's globals, reporting to the main window only through synchronous calls
// (busy state, status text, message boxes).
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/window.h"
#include "platform/core/wintypes.h"

#include <atomic>
#include <cstdint>

// Shared with the dialog.
extern HWND g_hMainDlg;               // where busy state and status texts go
extern std::atomic<int> g_bUnpacking; // 1 while the worker runs, 0 otherwise

// Inputs, written by the Unpack command before the worker starts and not written again while
// it runs.
extern CString g_strPakPath; // full path of the data file
extern CString g_strOutDir;  // output folder, ending with "\"
extern CFile g_pakIn;        // the data file, open for reading; the worker closes it

// Set to ask the worker to stop between two entries; it then runs its end sequence. A request
// made before the worker starts is kept; the worker clears it as its run ends.
extern std::atomic<bool> g_bStopUnpack;

// The dialog's mirror of what the last run did; complete once the worker has sent its final busy
// message. Written only by the worker.
struct UnpackSummary {
    std::uint32_t filesWritten = 0;
    std::uint32_t foldersCreated = 0;
    std::uint32_t entriesFailed = 0; // failures reported (a refused folder counts its entries)
    std::uint32_t entriesWarned = 0; // written, with a warning
    std::uint32_t fileEntries = 0;   // file entries in the manifest
    bool archiveUnusable = false;    // the manifest could not be read or is damaged
    bool stopped = false;            // g_bStopUnpack ended the walk early
};
extern UnpackSummary g_unpackSummary;

// The status text (control 1012) a run ends with: "解包完成！" only when everything was written
// without a failure or a warning; otherwise the completion message's headline with the counts
// (an unusable archive, then a stop, then failures, then warnings; the later ones as further
// lines).
CString UnpackEndStatus(const UnpackSummary& summary);

// The worker procedure, in the form AfxBeginThread takes. The argument is not read; the
// result is always 0.
UINT UnpackThreadProc(void* param);
