// CWnd and CPaintDC over system windows.
#include "platform/win32/wnd.h"

namespace native = corvid::win32;

int GetSystemMetrics(int index) { return native::SystemMetric(index); }

HICON LoadIconW(HINSTANCE module, int id)
{
    if (!module) return nullptr;
    return native::LoadAppIcon(id);
}

CWnd* CWnd::GetDlgItem(int /*id*/) const { return nullptr; }

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (!m_window) return FALSE;
    return native::EnableWindow(m_window, enable != FALSE) ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const { return m_window && native::IsWindowEnabled(m_window) ? TRUE : FALSE; }

void CWnd::SetWindowTextW(const CString& text)
{
    if (m_window) native::SetText(m_window, text);
}

int CWnd::GetWindowTextW(CString& text) const
{
    text = m_window ? native::GetText(m_window) : CString();
    return text.GetLength();
}

void CWnd::SetDlgItemTextW(int id, const CString& text)
{
    if (CWnd* item = GetDlgItem(id)) item->SetWindowTextW(text);
}

UINT CWnd::GetDlgItemTextW(int id, CString& text) const
{
    text.clear();
    if (const CWnd* item = GetDlgItem(id)) item->GetWindowTextW(text);
    return static_cast<UINT>(text.size());
}

BOOL CWnd::IsIconic() const { return m_window && native::IsIconic(m_window) ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const
{
    if (!rect) return;
    const native::NativeRect client = m_window ? native::ClientRect(m_window) : native::NativeRect{};
    *rect = CRect{client.left, client.top, client.right, client.bottom};
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    const LRESULT previous = SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    return reinterpret_cast<HICON>(previous);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_window ? native::SendWindowMessage(m_window, message, wParam, lParam) : 0;
}

CPaintDC::CPaintDC(CWnd* wnd)
    : m_window(wnd ? wnd->Window() : nullptr), m_paint(m_window ? native::BeginPaint(m_window) : nullptr)
{
}

CPaintDC::~CPaintDC() { native::EndPaint(m_window, m_paint); }

HDC CPaintDC::GetSafeHdc() const { return native::PaintDc(m_paint); }

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    return m_paint && icon && native::DrawIcon(GetSafeHdc(), x, y, icon) ? TRUE : FALSE;
}
