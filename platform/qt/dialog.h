// CDialogEx: a dialog built from a template of the program's resources, run modally (or shown
// for tests without blocking), with its message map and the handle other threads reach it by.
#pragma once

#include "platform/ui/message_map.h"
#include "platform/ui/resource_module.h"
#include "platform/qt/wnd.h"

#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QPoint;
class QString;

namespace corvid {
class DialogSink;
class DialogWindow;

// The dialog base units of a font: horizontal = average width of "A–Z a–z", rounded as the
// dialog manager rounds it; vertical = the font's line height.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

// a × b / c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Dialog units → pixels: x · baseX / 4, y · baseY / 8.
inline int DialogXToPixels(int x, DialogBaseUnits units) { return MulDiv(x, units.x, 4); }
inline int DialogYToPixels(int y, DialogBaseUnits units) { return MulDiv(y, units.y, 8); }

// Object name of a control with an identifier ("control_1000") so that tests and tools can
// find it among the dialog's widgets; controls without one are "static_<template index>".
QString ControlObjectName(int id, int templateIndex);
} // namespace corvid

class CDialogEx : public CWnd {
public:
    explicit CDialogEx(UINT templateId, CWnd* parent = nullptr);
    ~CDialogEx() override;

    // Creates the dialog, runs it until EndDialog and destroys it. Returns the value given to
    // EndDialog, or -1 when the template is missing.
    virtual int DoModal();

    // Creates the dialog from its template, runs OnInitDialog and shows it, without waiting
    // (a modeless dialog). Returns FALSE when the template is missing or the dialog exists.
    BOOL Create();
    // Destroys the window and its controls; the handle then reaches nothing.
    void DestroyWindow();

    // Ends the dialog: hides it and lets DoModal return `result`.
    void EndDialog(int result);
    // Whether EndDialog has been called since the dialog was created, and with what.
    bool IsEnded() const { return m_ended; }
    int Result() const { return m_result; }

    HWND GetSafeHwnd() const override;
    CWnd* GetDlgItem(int id) const override;

    // The base units in use by this dialog (valid once created).
    corvid::DialogBaseUnits BaseUnits() const { return m_baseUnits; }
    // The template this dialog was created from; null before creation.
    const corvid::DialogTemplate* Template() const { return m_template; }

    virtual BOOL OnInitDialog();

protected:
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    friend class corvid::DialogWindow;

    // The control a drop at `pos` (in the dialog's pixels) lands on: the control with an
    // identifier there; on a group box's free space, caption or a label inside it, the first
    // control with an identifier that the group box frames; elsewhere 0.
    int DropTargetAt(QPoint pos) const;
    // Hands dropped files to OnDropFiles as a message of this window.
    void DropFiles(int controlId, const std::vector<CString>& paths);

    void CreateControls();
    void ApplyInitData();
    void PlaceOnScreen();
    void FocusFirstTabStop();

    UINT m_templateId;
    const corvid::DialogTemplate* m_template = nullptr;
    corvid::DialogBaseUnits m_baseUnits;
    std::unique_ptr<corvid::DialogWindow> m_window;
    std::map<int, std::unique_ptr<CWnd>> m_items;
    corvid::DialogSink* m_sink = nullptr; // owned by the process, see DialogSink
    bool m_ended = false;
    int m_result = 0;
    QEventLoop* m_modalLoop = nullptr; // the loop DoModal runs, while it runs
};
