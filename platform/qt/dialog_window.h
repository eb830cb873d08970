// Inside the dialog layer: the top-level widget of a CDialogEx, and the handle through which
// other threads reach a dialog. Not for use outside platform/qt.
#pragma once

#include "platform/core/window.h"
#include "platform/ui/dialog.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <string_view>

class QPainter;

namespace corvid {

// Turns the toolkit's events into the dialog's messages: painting into WM_PAINT, Enter into a
// click of the focused push button or IDOK, Esc and the close box into IDCANCEL, files dropped
// onto the dialog or its edits into OnDropFiles.
class DialogWindow final : public QWidget {
    Q_OBJECT
public:
    explicit DialogWindow(CDialogEx& owner);

    // The painter of the paint event being handled, or null outside one.
    QPainter* CurrentPainter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The edits take dropped text as they always do; dropped files go to the dialog instead.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CDialogEx& m_owner;
    QPainter* m_painter = nullptr;
};

// What calls from other threads are delivered through: it lives on the thread that runs them.
class CallTarget final : public QObject {
public:
    bool event(QEvent* event) override;
};

// The window handle of a dialog. Calls from any thread are carried out on the dialog's thread
// and return once handled; calls made on that thread run at once. A handle is never freed,
// only detached when its dialog is destroyed, so a stale handle kept by a worker (g_hMainDlg
// is never cleared) reaches nothing instead of freed memory.
class DialogSink final : public WindowSink {
public:
    static DialogSink* Create(CDialogEx& dialog); // must run on the dialog's thread
    void Detach();                                // dialog's thread only
    QWidget* Native() const;                      // dialog's thread only

    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetItemText(int controlId, const CString& text) override;

private:
    explicit DialogSink(CDialogEx& dialog);
    template <class Fn>
    LRESULT OnDialogThread(Fn&& fn);

    CallTarget m_context; // lives on the dialog's thread; queued calls are delivered through it
    CDialogEx* m_dialog;
};

// Text of a control as the dialog's handlers see it. Static texts show "\r\n" as one line
// break but give back exactly the text they were given.
void SetControlText(QWidget* control, std::u16string_view text);
CString ControlText(const QWidget* control);

// A call target on the application's (the dialog's) thread, made on first use.
CallTarget& ApplicationCallTarget();

// Runs `fn` on the thread of `context` and waits for it; runs it at once when already there.
// Returns false, without running it, when no application exists any more to deliver it or the
// call was dropped unrun.
bool CallOnThreadOf(CallTarget& context, const std::function<void()>& fn);

} // namespace corvid
