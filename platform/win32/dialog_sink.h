// Inside the Win32 dialog layer: the handle through which other threads reach a dialog. Not
// for use outside platform/win32.
#pragma once

#include "platform/core/window.h"
#include "platform/win32/native.h"

#include <atomic>

namespace corvid::win32 {

// The window handle of a dialog (g_hMainDlg). Messages and texts from any thread are handled
// on the dialog's thread and return once handled, as sent messages do. A handle is never
// freed, only detached when its dialog's window is gone, so a stale handle kept by a worker
// (g_hMainDlg is never cleared) reaches nothing instead of freed memory or another window.
class DialogSink final : public WindowSink {
public:
    static DialogSink* Create(NativeWindow window);
    void Detach() { m_window.store(nullptr); }
    NativeWindow Window() const { return m_window.load(); }

    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetItemText(int controlId, const CString& text) override;

private:
    explicit DialogSink(NativeWindow window) : m_window(window) {}
    std::atomic<NativeWindow> m_window;
};

} // namespace corvid::win32
