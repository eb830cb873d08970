// CDialogEx: a dialog built from a template of the program's resources, run modally (or shown
// without blocking), with its message map and the handle other threads reach it by. On Windows
// the system's dialog manager runs it from an in-memory extended template; elsewhere Qt widgets
// are laid out from the template by the dialog's base units.
#pragma once

#include "platform/ui/backend.h"
#include "platform/ui/message_map.h"
#include "platform/ui/resource_module.h"
#include "platform/ui/wnd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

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
    // Whether EndDialog has been called since the dialog was created, and with what.
    bool IsEnded() const { return m_ended; }
    int Result() const { return m_result; }

    HWND GetSafeHwnd() const override;
    CWnd* GetDlgItem(int id) const override;

#if !defined(_WIN32)
    // The base units in use by this dialog (valid once created).
    corvid::DialogBaseUnits BaseUnits() const { return m_baseUnits; }
#endif
    // The template this dialog was created from; null before creation.
    const corvid::DialogTemplate* Template() const { return m_template; }

    virtual BOOL OnInitDialog();

protected:
    virtual void OnOK();
    virtual void OnCancel();
#if !defined(_WIN32)
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
#endif

    DECLARE_MESSAGE_MAP()

private:
    void ApplyInitData();
#if defined(_WIN32)
    class Host;
    friend class Host;

    // Finds the template and builds the system's form of it; false when there is none.
    bool PrepareTemplate();
    // WM_INITDIALOG: the controls' objects, the handle, the focus, the place on the screen.
    bool InitFromSystem(corvid::win32::NativeWindow window);
    void WindowGone();
#else
    friend class corvid::DialogWindow;

    // The control a drop at `pos` (in the dialog's pixels) lands on: the control with an
    // identifier there; on a group box's free space, caption or a label inside it, the first
    // control with an identifier that the group box frames; elsewhere 0.
    int DropTargetAt(QPoint pos) const;
    // Hands dropped files to OnDropFiles as a message of this window.
    void DropFiles(int controlId, const std::vector<CString>& paths);

    void CreateControls();
    void PlaceOnScreen();
    void FocusFirstTabStop();
#endif

    // The window goes after the control objects (members are destroyed in reverse order).
    UINT m_templateId;
    const corvid::DialogTemplate* m_template = nullptr;
#if defined(_WIN32)
    std::vector<std::uint16_t> m_systemTemplate;
    std::unique_ptr<Host> m_host;
#else
    corvid::DialogBaseUnits m_baseUnits;
    std::unique_ptr<corvid::DialogWindow> m_window;
#endif
    std::map<int, std::unique_ptr<CWnd>> m_items;
    corvid::ui::DialogSink* m_sink = nullptr; // owned by the process, see DialogSink
#if defined(_WIN32)
    bool m_modal = false;
#endif
    bool m_ended = false;
    int m_result = 0;
#if !defined(_WIN32)
    QEventLoop* m_modalLoop = nullptr; // the loop DoModal runs, while it runs
#endif
};
