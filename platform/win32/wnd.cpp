// CWnd and CPaintDC over system windows.
#include "platform/ui/wnd.h"

namespace native = corvid::win32;

int GetSystemMetrics(int index) { return native::SystemMetric(index); }

HICON LoadIconW(HINSTANCE module, int id)
{
    // The module is only tested for null and not passed on: any other value loads from the
    // executable.
    if (!module) return nullptr;
    return native::LoadAppIcon(id);
}

// A plain CWnd finds no children, so unless a derived class overrides this, SetDlgItemTextW does
// nothing and GetDlgItemTextW yields empty text.
CWnd* CWnd::GetDlgItem(int /*id*/) const { return nullptr; }

BOOL CWnd::EnableWindow(BOOL enable)
{
    // FALSE can therefore mean "no window" as well as "was enabled before".
    if (!m_native) return FALSE;
    return native::EnableWindow(m_native, enable != FALSE) ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const { return m_native && native::IsWindowEnabled(m_native) ? TRUE : FALSE; }

void CWnd::SetWindowTextW(const CString& text)
{
    if (m_native) native::SetText(m_native, text);
}

int CWnd::GetWindowTextW(CString& text) const
{
    // Without a window the caller's old text is still replaced, by an empty string, and the length
    // is 0.
    text = m_native ? native::GetText(m_native) : CString();
    return text.GetLength();
}

void CWnd::SetDlgItemTextW(int id, const CString& text)
{
    if (CWnd* item = GetDlgItem(id)) item->SetWindowTextW(text);
}

UINT CWnd::GetDlgItemTextW(int id, CString& text) const
{
    // Emptied first, so a missing control gives 0 and no stale text.
    text.clear();
    if (const CWnd* item = GetDlgItem(id)) item->GetWindowTextW(text);
    return static_cast<UINT>(text.size());
}

BOOL CWnd::IsIconic() const { return m_native && native::IsIconic(m_native) ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const
{
    if (!rect) return;
    const native::NativeRect client = m_native ? native::ClientRect(m_native) : native::NativeRect{};
    *rect = CRect{client.left, client.top, client.right, client.bottom};
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    // WM_SETICON answers with the previous icon of that size; with no window the 0 from
    // SendMessage becomes a null handle.
    const LRESULT previous = SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    return reinterpret_cast<HICON>(previous);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_native ? native::SendWindowMessage(m_native, message, wParam, lParam) : 0;
}

// m_paint's initialiser reads m_window, so m_window must stay declared first in the class.
CPaintDC::CPaintDC(CWnd* wnd)
    : m_window(wnd ? wnd->Native() : nullptr), m_paint(m_window ? native::BeginPaint(m_window) : nullptr)
{
}

CPaintDC::~CPaintDC() { native::EndPaint(m_window, m_paint); }

HDC CPaintDC::GetSafeHdc() const { return native::PaintDc(m_paint); }

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    return m_paint && icon && native::DrawIcon(GetSafeHdc(), x, y, icon) ? TRUE : FALSE;
}
