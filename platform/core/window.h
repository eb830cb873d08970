// The seam between the procedures and whatever shows them: the dialog, the command line or a
// test's recorder. A window handle is a pointer to one of these sinks; message boxes go to the
// process's message-box sink.
#pragma once

#include "cstring.h"
#include "wintypes.h"

namespace corvid {

class WindowSink {
public:
    virtual ~WindowSink() = default;
    // Handles a window message synchronously: returns only when it has been handled.
    virtual LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Sets a control's text synchronously.
    virtual void SetItemText(int controlId, const CString& text) = 0;
    // One entry of a long job failed; the job goes on. Default: nothing (the job's own
    // summary reports it).
    virtual void EntryFailed(const CString& path, const CString& reason)
    {
        (void)path;
        (void)reason;
    }
};

class MessageBoxSink {
public:
    virtual ~MessageBoxSink() = default;
    // Shows a modal message box and returns the button pressed (IDOK for an OK box).
    virtual int ShowMessageBox(const CString& text, UINT type) = 0;
};

// Installs the process's message-box sink; returns the previous one. With none installed,
// AfxMessageBox writes the text to stderr.
MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink);

} // namespace corvid

using HWND = corvid::WindowSink*;

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND window, int controlId, const CString& text);
int AfxMessageBox(const CString& text, UINT type = MB_OK, UINT helpId = 0);
