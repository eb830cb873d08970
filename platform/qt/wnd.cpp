// CWnd over a QWidget: child items, text, enabling, icons, painting and message dispatch.
#include "platform/ui/wnd.h"

#include "platform/qt/qstring_conversion.h"

#include "platform/qt/dialog_window.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>

namespace {

} // namespace

namespace corvid {

// Maps window-style calls onto a QWidget that may be null, in which case setters do nothing and
// getters give empty or FALSE results. Text calls go straight to the widget helpers, while SetIcon
// travels through SendMessage, which tries the message map first and then the virtual
// DefWindowProc. Icons come from a process-wide cache, so windows hold plain pointers to them.
// Painting borrows the painter of the dialog window.
void SetControlText(QWidget* control, std::u16string_view text)
{
    const QString value = ToQString(text);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // The property keeps the text exactly as given, because the label shows an altered copy:
        // "a\r\nb" is displayed as "a\nb", yet ControlText still returns "a\r\nb".
        label->setProperty("controlText", value);
        QString shown = value;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        label->setText(shown);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(value);
    } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
        box->setTitle(value);
    } else if (control) {
        control->setWindowTitle(value);
    }
}

// Mirrors the type order of SetControlText. A label answers from its property, so one filled
// directly through QLabel::setText reads as empty here.
CString ControlText(const QWidget* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control)) return ToCString(label->property("controlText").toString());
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return ToCString(edit->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return ToCString(button->text());
    if (auto* box = qobject_cast<const QGroupBox*>(control)) return ToCString(box->title());
    return control ? ToCString(control->windowTitle()) : CString();
}

} // namespace corvid

int GetSystemMetrics(int index)
{
    // The standard (large) icon size of the dialog manager.
    return (index == SM_CXICON || index == SM_CYICON) ? 32 : 0;
}

HICON LoadIconW(HINSTANCE module, int id)
{
    if (!module) return nullptr;
    const corvid::ImageResource* resource = module->FindIcon(id);
    if (!resource) return nullptr;
    // Loaded once per module and identifier and shared by every caller, like any loaded icon.
    static std::mutex mutex;
    // Allocated and never freed, so the returned pointers stay valid until the process ends;
    // unique_ptr keeps each icon's address fixed as the map grows.
    static auto* const cache = new std::map<std::pair<HINSTANCE, int>, std::unique_ptr<QIcon>>;
    std::lock_guard lock(mutex);
    auto& icon = (*cache)[{module, id}];
    if (!icon) {
        icon = std::make_unique<QIcon>();
        for (const std::string_view file : resource->files) {
            icon->addFile(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())));
        }
    }
    // An icon that stays null remains cached, so later calls return nullptr without trying its
    // files again.
    return icon->isNull() ? nullptr : icon.get();
}

CWnd* CWnd::GetDlgItem(int /*id*/) const { return nullptr; }

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (!m_native) return FALSE;
    // Read before the change, since the result reports the earlier state. Qt also counts a widget
    // as disabled while its parent is.
    const BOOL wasDisabled = m_native->isEnabled() ? FALSE : TRUE;
    m_native->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_native && m_native->isEnabled() ? TRUE : FALSE; }

void CWnd::SetWindowTextW(const CString& text) { corvid::SetControlText(m_native, text); }

int CWnd::GetWindowTextW(CString& text) const
{
    text = corvid::ControlText(m_native);
    return text.GetLength();
}

void CWnd::SetDlgItemTextW(int id, const CString& text)
{
    if (CWnd* item = GetDlgItem(id)) item->SetWindowTextW(text);
}

UINT CWnd::GetDlgItemTextW(int id, CString& text) const
{
    // Cleared first, so an unknown identifier yields an empty string and 0 instead of the caller's
    // old text.
    text.clear();
    if (const CWnd* item = GetDlgItem(id)) item->GetWindowTextW(text);
    return static_cast<UINT>(text.size());
}

BOOL CWnd::IsIconic() const { return m_native && m_native->isMinimized() ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const
{
    if (!rect) return;
    *rect = CRect{};
    if (m_native) {
        rect->right = m_native->width();
        rect->bottom = m_native->height();
    }
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    ++m_dispatchDepth;
    // Lowers the depth on every exit, including an exception from a handler. It refers to a
    // member, so this object must outlive the dispatch.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_dispatchDepth};
    LRESULT result = 0;
    // A handled message skips the default processing even when its handler returns 0.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETICON: {
        const auto icon = reinterpret_cast<HICON>(lParam);
        // Any wParam other than ICON_BIG selects the small slot.
        HICON& slot = wParam == ICON_BIG ? m_bigIcon : m_smallIcon;
        const HICON previous = slot;
        slot = icon;
        // The toolkit has one window icon, holding every size: the big one wins.
        if (m_native) {
            // Chosen after the slot is updated: clearing the big icon while a small one is set
            // brings the small one back, and clearing both removes the window's icon.
            const HICON shown = m_bigIcon ? m_bigIcon : m_smallIcon;
            m_native->setWindowIcon(shown ? *shown : QIcon());
        }
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETTEXT: SetWindowTextW(CString(reinterpret_cast<const char16_t*>(lParam))); return TRUE;
    default: return 0;
    }
}

// The painter is borrowed and never ended here. For a null window, or a widget that is not a
// DialogWindow, it stays null and DrawIcon returns FALSE.
CPaintDC::CPaintDC(CWnd* wnd) : m_painter(nullptr)
{
    if (auto* window = wnd ? qobject_cast<corvid::DialogWindow*>(wnd->Native()) : nullptr) {
        m_painter = window->CurrentPainter();
    }
}

CPaintDC::~CPaintDC() = default;

HDC CPaintDC::GetSafeHdc() const { return m_painter; }

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    if (!m_painter || !icon) return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    icon->paint(m_painter, QRect(x, y, cx, cy));
    return TRUE;
}
