// CDialogEx: a dialog built from a template of the program's resources by the system's dialog
// manager (an in-memory extended template), run modally (or shown without blocking), with its
// message map and the handle other threads reach it by.
#pragma once

#include "platform/ui/message_map.h"
#include "platform/ui/resource_module.h"
#include "platform/win32/wnd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace corvid::win32 {
class DialogSink;
} // namespace corvid::win32

class CDialogEx : public CWnd {
public:
    explicit CDialogEx(UINT templateId, CWnd* parent = nullptr);
    ~CDialogEx() override;

    // Creates the dialog, runs it until EndDialog and destroys it. Returns the value given to
    // EndDialog, or -1 when the template is missing or the dialog could not be created.
    virtual int DoModal();

    // Creates the dialog from its template, runs OnInitDialog and shows it, without waiting
    // (a modeless dialog). Returns FALSE when the template is missing or the dialog exists.
    BOOL Create();
    // Destroys the window and its controls; the handle then reaches nothing.
    void DestroyWindow();

    // Ends the dialog: DoModal returns `result`; a modeless dialog is hidden.
    void EndDialog(int result);
    bool IsEnded() const { return m_ended; }
    int Result() const { return m_result; }

    HWND GetSafeHwnd() const override;
    CWnd* GetDlgItem(int id) const override;

    // The template this dialog was created from; null before creation.
    const corvid::DialogTemplate* Template() const { return m_template; }

    virtual BOOL OnInitDialog();

protected:
    virtual void OnOK();
    virtual void OnCancel();

    DECLARE_MESSAGE_MAP()

private:
    class Host;
    friend class Host;

    // Finds the template and builds the system's form of it; false when there is none.
    bool PrepareTemplate();
    // WM_INITDIALOG: the controls' objects, the handle, the focus, the place on the screen.
    bool InitFromSystem(corvid::win32::NativeWindow window);
    void ApplyInitData();
    void WindowGone();

    UINT m_templateId;
    const corvid::DialogTemplate* m_template = nullptr;
    std::vector<std::uint16_t> m_systemTemplate;
    std::unique_ptr<Host> m_host;
    std::map<int, std::unique_ptr<CWnd>> m_items;
    corvid::win32::DialogSink* m_sink = nullptr; // owned by the process, see DialogSink
    bool m_modal = false;
    bool m_ended = false;
    int m_result = 0;
};
