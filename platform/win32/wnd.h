// CWnd: a window or control of the dialog layer, addressed the way the tool's handlers address
// windows (child items by identifier, text, enabling, icons, painting), over a system window.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/window.h"
#include "platform/core/wintypes.h"
#include "platform/ui/message_map.h"
#include "platform/ui/resource_module.h"
#include "platform/win32/native.h"

#include <vector>

// Icons are the system's shared icons, loaded once and never destroyed by their users. A
// cursor handle is an icon handle.
using HICON = corvid::win32::NativeIcon;
using HCURSOR = HICON;
using HDC = corvid::win32::NativeDc;

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);

// The icon resource `id` of the executable at the standard icon size; null when there is none
// or no resource module is set.
HICON LoadIconW(HINSTANCE module, int id);

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(corvid::win32::NativeWindow window) : m_window(window) {}
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The system window behind this one; null when it has none (not created, or destroyed).
    corvid::win32::NativeWindow Window() const { return m_window; }

    // The handle through which other threads reach this window synchronously; null for
    // windows that take no messages from other threads.
    virtual HWND GetSafeHwnd() const { return nullptr; }

    // The child control with this identifier, or null.
    virtual CWnd* GetDlgItem(int id) const;

    // Returns nonzero when the window was disabled before the call.
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowTextW(const CString& text);
    int GetWindowTextW(CString& text) const;
    void SetDlgItemTextW(int id, const CString& text);
    UINT GetDlgItemTextW(int id, CString& text) const;
    BOOL IsIconic() const;
    void GetClientRect(CRect* rect) const;
    // Sets the window's big or small icon; returns the previous one.
    HICON SetIcon(HICON icon, BOOL bigIcon);

    // Sends a message to the window and returns its result: the window procedure (for a
    // dialog, its message map first) handles it on the window's thread.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Default painting: left to the system.
    void OnPaint() {}

    // Files and folders dropped onto the window from outside, as WM_DROPFILES brings them: their
    // full paths in the order given, and the control they were dropped onto (0: none with an
    // identifier). Called on the window's thread. Default: nothing.
    virtual void OnDropFiles(int controlId, const std::vector<CString>& paths)
    {
        (void)controlId;
        (void)paths;
    }

protected:
    corvid::win32::NativeWindow m_window = nullptr;
};

// The paint context of a window while it handles WM_PAINT (BeginPaint to EndPaint).
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const;
    // Draws the icon at its standard size (SM_CXICON × SM_CYICON) with its top left at (x, y).
    BOOL DrawIcon(int x, int y, HICON icon);

private:
    corvid::win32::NativeWindow m_window;
    corvid::win32::PaintState* m_paint;
};
