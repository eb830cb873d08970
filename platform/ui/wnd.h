// CWnd: a window or control of the dialog layer, addressed the way the tool's handlers address
// windows (child items by identifier, text, enabling, icons, painting), over a Qt widget or a
// system window (platform/ui/backend.h).
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/window.h"
#include "platform/core/wintypes.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_map.h"
#include "platform/ui/resource_module.h"

#include <vector>

// Icons are shared and live as long as the process, never destroyed by their users. A cursor
// handle is an icon handle.
using HICON = corvid::ui::NativeIcon;
using HCURSOR = HICON;
using HDC = corvid::ui::NativeDc;

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);

// The icon resource `id` of `module`; null when there is none. (Qt: at every size it holds;
// Windows: at the standard icon size, from the executable.)
HICON LoadIconW(HINSTANCE module, int id);

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(corvid::ui::NativeWindow native) : m_native(native) {}
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The widget or system window behind this one; null when it has none (not created, or
    // destroyed).
    corvid::ui::NativeWindow Native() const { return m_native; }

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

    // Handles a message on the window's thread and returns its result: for a dialog, its
    // message map first, then the default handling (Qt: the calling thread, which must be the
    // window's own; Windows: the system's window procedure).
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Default painting: left to the toolkit or the system.
    void OnPaint() {}

    // Files and folders dropped onto the window from outside, as WM_DROPFILES brings them: their
    // full paths in the order given (local ones only), and the control they were dropped onto
    // (0: none with an identifier). Called on the window's thread. Default: nothing.
    virtual void OnDropFiles(int controlId, const std::vector<CString>& paths)
    {
        (void)controlId;
        (void)paths;
    }

protected:
    corvid::ui::NativeWindow m_native = nullptr;
#if !defined(_WIN32)
    // What Qt leaves to the layer: the default handling of a message, and the icons it shows.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    int m_dispatchDepth = 0; // > 0 while one of this window's messages is being handled
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
#endif
};

// The paint context of a window while it handles WM_PAINT.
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
#if defined(_WIN32)
    corvid::win32::NativeWindow m_window; // BeginPaint to EndPaint
    corvid::win32::PaintState* m_paint;
#else
    HDC m_painter;
#endif
};
