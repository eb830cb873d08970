// CDialogEx over the system's dialog manager: the template built in memory, the dialog
// procedure's messages through the message map, the hyperlinks' addresses from the
// initialisation data, files dropped onto the dialog, and the cross-thread handle.
#include "platform/ui/dialog.h"

#include "platform/core/utf.h"
#include "platform/win32/dialog_sink.h"
#include "platform/ui/dialog_template.h"
#include "platform/win32/native.h"
#include "platform/ui/win_app.h"

#include <string>
#include <string_view>

namespace native = corvid::win32;

namespace corvid::win32 {
namespace {

// Handles are kept for the whole process (see DialogSink); the list only keeps them reachable.
std::vector<std::unique_ptr<DialogSink>>& AllSinks()
{
    static auto* const sinks = new std::vector<std::unique_ptr<DialogSink>>;
    return *sinks;
}

// One property out of a control's properties text ("<Name>value</Name>"); empty when absent or
// written empty ("<Name />").
CString LinkProperty(std::string_view properties, std::string_view name)
{
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t start = properties.find(open);
    if (start == std::string_view::npos) return {};
    const std::size_t valueStart = start + open.size();
    const std::size_t end = properties.find(close, valueStart);
    if (end == std::string_view::npos) return {};
    return CString(Utf8ToUtf16Lossy(properties.substr(valueStart, end - valueStart)));
}

// SysLink markup of a link: the caption, leading to `address`. Neither holds a quote or markup
// of its own (they are the program's resources), but both are kept from breaking the markup.
CString LinkMarkup(const CString& caption, const CString& address)
{
    auto plain = [](const CString& text) {
        CString kept;
        for (const char16_t unit : text) {
            if (unit != u'"' && unit != u'<' && unit != u'>') kept.push_back(unit);
        }
        return kept;
    };
    return u"<a href=\"" + plain(address) + u"\">" + plain(caption) + u"</a>";
}

} // namespace

DialogSink* DialogSink::Create(NativeWindow window)
{
    AllSinks().push_back(std::unique_ptr<DialogSink>(new DialogSink(window)));
    return AllSinks().back().get();
}

LRESULT DialogSink::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const NativeWindow window = Window();
    return window ? SendWindowMessage(window, message, wParam, lParam) : 0;
}

void DialogSink::SetItemText(int controlId, const CString& text)
{
    const NativeWindow window = Window();
    if (!window) return;
    if (const NativeWindow item = DialogItem(window, controlId)) SetText(item, text);
}

} // namespace corvid::win32

// What the dialog procedure hands on: every message to the message map.
class CDialogEx::Host final : public native::DialogHost {
public:
    explicit Host(CDialogEx& dialog) : m_dialog(dialog) {}

    bool InitDialog(native::NativeWindow window) override { return m_dialog.InitFromSystem(window); }

    bool HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override
    {
        LRESULT value = 0;
        if (!m_dialog.OnWndMsg(message, wParam, lParam, &value)) return false;
        result = value;
        return true;
    }

    void DropFiles(int x, int y, const std::vector<CString>& paths) override
    {
        if (!m_dialog.m_template || !m_dialog.m_native) return;
        // Pixels back to dialog units through the dialog's own base units.
        const native::NativeRect base = native::MapDialogRect(m_dialog.m_native, {0, 0, 400, 800});
        if (base.right <= 0 || base.bottom <= 0) return;
        const int unitsX = x * 400 / base.right;
        const int unitsY = y * 800 / base.bottom;
        m_dialog.OnDropFiles(corvid::DropTargetAt(*m_dialog.m_template, unitsX, unitsY), paths);
    }

    void WindowDestroyed() override { m_dialog.WindowGone(); }

private:
    CDialogEx& m_dialog;
};

BEGIN_MESSAGE_MAP(CDialogEx, CWnd)
ON_COMMAND(IDOK, &CDialogEx::OnOK)
ON_COMMAND(IDCANCEL, &CDialogEx::OnCancel)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT templateId, CWnd* /*parent*/) : m_templateId(templateId), m_host(new Host(*this)) {}

CDialogEx::~CDialogEx()
{
    DestroyWindow();
    // The application must not go on naming a main window that no longer exists.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

HWND CDialogEx::GetSafeHwnd() const { return m_sink; }

CWnd* CDialogEx::GetDlgItem(int id) const
{
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.get();
}

bool CDialogEx::PrepareTemplate()
{
    const HINSTANCE module = AfxGetResourceHandle();
    m_template = module ? module->FindDialog(static_cast<int>(m_templateId)) : nullptr;
    if (!m_template) return false;
    m_systemTemplate = corvid::BuildDialogTemplate(*m_template);
    m_ended = false;
    m_result = 0;
    return true;
}

int CDialogEx::DoModal()
{
    if (m_native || !PrepareTemplate()) return -1;
    m_modal = true;
    const int result = native::RunModalDialog(m_systemTemplate, *m_host);
    m_modal = false;
    return result;
}

BOOL CDialogEx::Create()
{
    if (m_native || !PrepareTemplate()) return FALSE;
    m_modal = false;
    return native::CreateModelessDialog(m_systemTemplate, *m_host) != nullptr ? TRUE : FALSE;
}

void CDialogEx::DestroyWindow()
{
    if (m_native) native::DestroyWindow(m_native); // WindowGone follows from WM_NCDESTROY
}

void CDialogEx::WindowGone()
{
    if (m_sink) m_sink->Detach();
    m_sink = nullptr;
    m_items.clear();
    m_native = nullptr;
}

bool CDialogEx::InitFromSystem(native::NativeWindow window)
{
    m_native = window;
    for (const corvid::ControlTemplate& control : m_template->controls) {
        if (control.id < 0) continue;
        m_items[control.id] = std::make_unique<CWnd>(native::DialogItem(window, control.id));
    }
    m_sink = native::DialogSink::Create(window);
    native::AcceptDroppedFiles(window);
    const BOOL focusDefault = OnInitDialog();
    // A dialog at (0, 0) opens centred on the screen.
    if (m_template->x == 0 && m_template->y == 0) native::CenterOnScreen(window);
    return focusDefault != FALSE;
}

void CDialogEx::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (!m_native) return;
    if (m_modal) {
        native::EndModalDialog(m_native, result);
    } else {
        native::HideWindow(m_native);
    }
}

BOOL CDialogEx::OnInitDialog()
{
    ApplyInitData();
    return TRUE;
}

void CDialogEx::ApplyInitData()
{
    if (!m_template) return;
    for (const corvid::DialogInitRecord& record : m_template->initData) {
        if (record.message != kDlgInitControlProperties) continue;
        for (const corvid::ControlTemplate& control : m_template->controls) {
            if (control.id != record.controlId || control.windowClass != u"MfcLink") continue;
            const CString caption(control.caption);
            const CString url = corvid::win32::LinkProperty(record.data, "MFCLink_Url");
            const CString address =
                url.IsEmpty() ? caption : corvid::win32::LinkProperty(record.data, "MFCLink_UrlPrefix") + url;
            SetDlgItemTextW(control.id, corvid::win32::LinkMarkup(caption, address));
        }
    }
}

void CDialogEx::OnOK() { EndDialog(IDOK); }

void CDialogEx::OnCancel() { EndDialog(IDCANCEL); }
