// CDialogEx over a QWidget: controls from the template at their dialog-unit places, the
// message map, Enter/Esc/close handling, and the cross-thread handle.
#include "platform/ui/dialog.h"

#include "platform/qt/qstring_conversion.h"

#include "platform/qt/dialog_units.h"
#include "platform/qt/dialog_window.h"
#include "platform/qt/link_ctrl.h"
#include "platform/ui/win_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace corvid {
namespace {

// The template names the dialog font the way Windows programs do; here it maps to a sans
// font that has the CJK glyphs the captions need.
void RegisterShellFontSubstitutes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList sans{QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Noto Sans CJK"),
                               QStringLiteral("Source Han Sans SC"),  QStringLiteral("WenQuanYi Micro Hei"),
                               QStringLiteral("Droid Sans Fallback"), QStringLiteral("DejaVu Sans")};
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), sans);
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg 2"), sans);
    });
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

// The local files and folders a drag carries, in its order, as full paths without a closing
// separator; URLs of other places (a web page, a remote share's URL) are left out.
std::vector<CString> LocalPaths(const QMimeData* mime)
{
    std::vector<CString> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (!path.isEmpty()) paths.push_back(ToCString(QDir::toNativeSeparators(path)));
    }
    return paths;
}

bool IsGroupBox(const ControlTemplate& control)
{
    return control.windowClass == u"Button" && (control.style & BS_TYPEMASK) == BS_GROUPBOX;
}

// Handles are kept for the whole process (see DialogSink); the list only keeps them reachable.
std::vector<std::unique_ptr<DialogSink>>& AllSinks()
{
    static auto* const sinks = new std::vector<std::unique_ptr<DialogSink>>;
    return *sinks;
}

} // namespace

int MulDiv(int a, int b, int c)
{
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QString ControlObjectName(int id, int templateIndex)
{
    return id >= 0 ? QStringLiteral("control_%1").arg(id) : QStringLiteral("static_%1").arg(templateIndex);
}

// ThreadSanitizer cannot see Qt's own hand-over of a posted event (Debian's Qt is not built
// for it), so the hand-over is announced to it: everything the caller wrote before posting is
// released with the event and acquired where the event is run.
#if defined(__SANITIZE_THREAD__)
#define CORVID_TSAN_ANNOTATE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVID_TSAN_ANNOTATE 1
#endif
#endif
#ifdef CORVID_TSAN_ANNOTATE
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

void AnnounceRelease([[maybe_unused]] void* address)
{
#ifdef CORVID_TSAN_ANNOTATE
    __tsan_release(address);
#endif
}

void AnnounceAcquire([[maybe_unused]] void* address)
{
#ifdef CORVID_TSAN_ANNOTATE
    __tsan_acquire(address);
#endif
}

// How a blocked caller learns that its call has run, or was dropped unrun.
struct HandOver {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool called = false;
};

// One call from another thread. Destroying it (after running, or when Qt drops it because the
// target or the event loop is gone) releases the caller.
class CallEvent final : public QEvent {
public:
    static QEvent::Type Kind()
    {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }

    CallEvent(std::shared_ptr<HandOver> handOver, const std::function<void()>& fn)
        : QEvent(Kind()), m_handOver(std::move(handOver)), m_fn(fn)
    {
    }

    ~CallEvent() override
    {
        {
            std::lock_guard lock(m_handOver->mutex);
            m_handOver->done = true;
        }
        m_handOver->finished.notify_all();
    }

    void Run()
    {
        m_fn();
        std::lock_guard lock(m_handOver->mutex);
        m_handOver->called = true;
    }

private:
    std::shared_ptr<HandOver> m_handOver;
    const std::function<void()>& m_fn;
};

} // namespace

bool CallTarget::event(QEvent* event)
{
    AnnounceAcquire(event); // before reading even its type: the caller wrote it
    if (event->type() == CallEvent::Kind()) {
        static_cast<CallEvent*>(event)->Run();
        return true;
    }
    return QObject::event(event);
}

CallTarget& ApplicationCallTarget()
{
    static CallTarget* const target = [] {
        auto* made = new CallTarget;
        if (auto* app = QCoreApplication::instance()) made->moveToThread(app->thread());
        return made;
    }();
    return *target;
}

bool CallOnThreadOf(CallTarget& context, const std::function<void()>& fn)
{
    if (QThread::currentThread() == context.thread()) {
        fn();
        return true;
    }
    if (!QCoreApplication::instance()) return false;

    // A blocking queued call whose wait is ours: the caller sleeps on a mutex and a condition
    // that the event signals when it is destroyed, after running or unrun.
    auto handOver = std::make_shared<HandOver>();
    auto* call = new CallEvent(handOver, fn);
    AnnounceRelease(call);
    QCoreApplication::postEvent(&context, call);
    std::unique_lock lock(handOver->mutex);
    handOver->finished.wait(lock, [&] { return handOver->done; });
    return handOver->called;
}

// ---- DialogWindow ----

DialogWindow::DialogWindow(CDialogEx& owner) : QWidget(nullptr), m_owner(owner) {}

void DialogWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    m_painter = &painter;
    m_owner.SendMessage(WM_PAINT);
    m_painter = nullptr;
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter clicks the focused push button (a link button opens its address); anywhere
        // else it is the dialog's OK command. There is no default push button.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
        } else {
            m_owner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        m_owner.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        event->accept();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // The close box is the Cancel command; whatever handles it decides whether the dialog ends.
    event->ignore();
    m_owner.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void DialogWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) update();
    QWidget::changeEvent(event);
}

void DialogWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void DialogWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void DialogWindow::dropEvent(QDropEvent* event)
{
    const std::vector<CString> paths = LocalPaths(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    m_owner.DropFiles(m_owner.DropTargetAt(event->position().toPoint()), paths);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QWidget::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event); // the enter and move events are drop events too
    // Text is the edit's own business; anything carrying URLs is the dialog's, and URLs of no
    // local file are refused rather than pasted in as text.
    if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return QWidget::eventFilter(watched, event);
    const std::vector<CString> paths = LocalPaths(drop->mimeData());
    auto* edit = qobject_cast<QWidget*>(watched);
    if (paths.empty() || !edit) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop) m_owner.DropFiles(edit->property("controlId").toInt(), paths);
    return true;
}

// ---- DialogSink ----

DialogSink::DialogSink(CDialogEx& dialog) : m_dialog(&dialog) {}

DialogSink* DialogSink::Create(CDialogEx& dialog)
{
    AllSinks().push_back(std::unique_ptr<DialogSink>(new DialogSink(dialog)));
    return AllSinks().back().get();
}

void DialogSink::Detach() { m_dialog = nullptr; }

QWidget* DialogSink::Native() const { return m_dialog ? m_dialog->Native() : nullptr; }

template <class Fn>
LRESULT DialogSink::OnDialogThread(Fn&& fn)
{
    LRESULT result = 0;
    CallOnThreadOf(m_context, [&] {
        if (m_dialog) result = fn(*m_dialog);
    });
    return result;
}

LRESULT DialogSink::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return OnDialogThread([&](CDialogEx& dialog) { return dialog.SendMessage(message, wParam, lParam); });
}

void DialogSink::SetItemText(int controlId, const CString& text)
{
    OnDialogThread([&](CDialogEx& dialog) -> LRESULT {
        dialog.SetDlgItemTextW(controlId, text);
        return 0;
    });
}

} // namespace corvid

// ---- CDialogEx ----

using corvid::ToQString;

BEGIN_MESSAGE_MAP(CDialogEx, CWnd)
ON_COMMAND(IDOK, &CDialogEx::OnOK)
ON_COMMAND(IDCANCEL, &CDialogEx::OnCancel)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT templateId, CWnd* /*parent*/) : m_templateId(templateId) {}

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

BOOL CDialogEx::Create()
{
    if (m_window) return FALSE;
    const HINSTANCE module = AfxGetResourceHandle();
    m_template = module ? module->FindDialog(static_cast<int>(m_templateId)) : nullptr;
    if (!m_template) return FALSE;

    corvid::RegisterShellFontSubstitutes();
    m_ended = false;
    m_result = 0;
    m_window = std::make_unique<corvid::DialogWindow>(*this);
    m_native = m_window.get();
    m_window->setObjectName(QStringLiteral("dialog_%1").arg(m_template->id));
    m_window->setWindowTitle(ToQString(m_template->caption));
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setAcceptDrops(true);

    QFont font(ToQString(m_template->fontName));
    font.setPointSize(m_template->pointSize);
    m_window->setFont(font);
    m_baseUnits = corvid::BaseUnitsOf(m_window->font());

    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_template->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_template->style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (m_template->style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    m_window->setWindowFlags(flags);

    // The template's size is the client area's; the controls keep their places on resize.
    const QSize client(corvid::DialogXToPixels(m_template->cx, m_baseUnits),
                       corvid::DialogYToPixels(m_template->cy, m_baseUnits));
    if (m_template->style & WS_THICKFRAME) {
        m_window->resize(client);
    } else {
        m_window->setFixedSize(client);
    }

    CreateControls();
    m_sink = corvid::DialogSink::Create(*this);

    const BOOL focusDefault = OnInitDialog();
    PlaceOnScreen();
    if (m_template->style & WS_VISIBLE) {
        m_window->show();
        PlaceOnScreen();
    }
    if (focusDefault) FocusFirstTabStop();
    return TRUE;
}

void CDialogEx::DestroyWindow()
{
    if (!m_window) return;
    if (m_sink) m_sink->Detach();
    m_sink = nullptr;
    m_items.clear();
    m_native = nullptr;
    if (m_dispatchDepth > 0) {
        // Reached from one of the window's own handlers: the widget is still on the stack.
        m_window.release()->deleteLater();
    } else {
        m_window.reset();
    }
}

int CDialogEx::DoModal()
{
    if (!Create()) return -1;
    if (!m_ended) {
        QEventLoop loop;
        m_modalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        m_modalLoop = nullptr;
    }
    const int result = m_result;
    DestroyWindow();
    return result;
}

void CDialogEx::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (m_window) m_window->hide();
    if (m_modalLoop) m_modalLoop->exit(result);
}

BOOL CDialogEx::OnInitDialog()
{
    ApplyInitData();
    return TRUE;
}

void CDialogEx::OnOK() { EndDialog(IDOK); }

void CDialogEx::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialogEx::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ICONERASEBKGND && m_window) {
        if (auto* painter = reinterpret_cast<QPainter*>(wParam)) {
            painter->fillRect(m_window->rect(), m_window->palette().window());
        }
        return 1;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

int CDialogEx::DropTargetAt(QPoint pos) const
{
    if (!m_template || !m_window) return 0;
    const auto& controls = m_template->controls;
    const auto widgetAt = [&](std::size_t i) {
        auto* widget = m_window->findChild<QWidget*>(corvid::ControlObjectName(controls[i].id, static_cast<int>(i)),
                                                     Qt::FindDirectChildrenOnly);
        return widget && widget->isVisible() ? widget : nullptr;
    };
    const QWidget* under = nullptr;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (corvid::IsGroupBox(controls[i])) continue;
        const QWidget* widget = widgetAt(i);
        if (!widget || !widget->geometry().contains(pos)) continue;
        if (controls[i].id >= 0) return controls[i].id;
        under = widget;
    }
    // A label or the free space of a group box: the group's first control stands for it. A
    // picture or a label outside any group is no control's.
    for (std::size_t g = 0; g < controls.size(); ++g) {
        if (!corvid::IsGroupBox(controls[g])) continue;
        const QWidget* group = widgetAt(g);
        if (!group || !group->geometry().contains(pos)) continue;
        if (under && !group->geometry().contains(under->geometry())) continue;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (controls[i].id < 0 || corvid::IsGroupBox(controls[i])) continue;
            if (const QWidget* widget = widgetAt(i); widget && group->geometry().contains(widget->geometry())) {
                return controls[i].id;
            }
        }
    }
    return 0;
}

void CDialogEx::DropFiles(int controlId, const std::vector<CString>& paths)
{
    // Counted as a message of this window, so that a handler that ends the dialog does not
    // destroy the widget whose event is still being handled.
    ++m_dispatchDepth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_dispatchDepth};
    OnDropFiles(controlId, paths);
}

void CDialogEx::CreateControls()
{
    const auto& controls = m_template->controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const corvid::ControlTemplate& c = controls[i];
        QWidget* widget = nullptr;
        const QString caption = ToQString(c.caption);
        const bool tabStop = (c.style & WS_TABSTOP) != 0;

        if (c.windowClass == u"Button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX) {
            auto* box = new QGroupBox(caption, m_window.get());
            // A group box only frames its neighbours: clicks fall through to them.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->setFocusPolicy(Qt::NoFocus);
            widget = box;
        } else if (c.windowClass == u"Button") {
            auto* button = new QPushButton(caption, m_window.get());
            button->setAutoDefault(false);
            button->setDefault(false);
            button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            const int id = c.id;
            QObject::connect(button, &QPushButton::clicked, m_window.get(), [this, id] {
                SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
            });
            widget = button;
        } else if (c.windowClass == u"MfcLink") {
            auto* link = new CMFCLinkCtrl(caption, m_window.get());
            link->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            const int id = c.id;
            QObject::connect(link, &QPushButton::clicked, m_window.get(), [this, id] {
                SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
            });
            widget = link;
        } else if (c.windowClass == u"Edit") {
            auto* edit = new QLineEdit(caption, m_window.get());
            edit->setFrame((c.style & WS_BORDER) != 0);
            edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            edit->installEventFilter(m_window.get());
            widget = edit;
        } else if (c.windowClass == u"Static" && (c.style & SS_TYPEMASK) == SS_BITMAP) {
            auto* picture = new QLabel(m_window.get());
            picture->setFocusPolicy(Qt::NoFocus);
            if (const corvid::ImageResource* image = AfxGetResourceHandle()->FindBitmap(c.imageId);
                image && !image->files.empty()) {
                const std::string_view file = image->files.front();
                picture->setPixmap(QPixmap(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()))));
            }
            widget = picture;
        } else { // Static text
            auto* label = new QLabel(m_window.get());
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setFocusPolicy(Qt::NoFocus);
            widget = label;
            corvid::SetControlText(label, c.caption);
        }

        widget->setObjectName(corvid::ControlObjectName(c.id, static_cast<int>(i)));
        widget->setProperty("controlId", c.id);
        QRect place(corvid::DialogXToPixels(c.x, m_baseUnits), corvid::DialogYToPixels(c.y, m_baseUnits),
                    corvid::DialogXToPixels(c.cx, m_baseUnits), corvid::DialogYToPixels(c.cy, m_baseUnits));
        if (auto* picture = qobject_cast<QLabel*>(widget);
            picture && (c.style & SS_TYPEMASK) == SS_BITMAP && !picture->pixmap().isNull()) {
            place.setSize(picture->pixmap().deviceIndependentSize().toSize()); // takes the bitmap's size
        }
        widget->setGeometry(place);
        widget->setEnabled((c.style & WS_DISABLED) == 0);
        widget->setVisible((c.style & WS_VISIBLE) != 0);
        if (c.id >= 0 && !m_items.contains(c.id)) m_items.emplace(c.id, std::make_unique<CWnd>(widget));
    }
}

void CDialogEx::ApplyInitData()
{
    if (!m_template) return;
    for (const corvid::DialogInitRecord& record : m_template->initData) {
        if (record.message != kDlgInitControlProperties) continue;
        CWnd* item = GetDlgItem(record.controlId);
        if (auto* link = item ? qobject_cast<CMFCLinkCtrl*>(item->Native()) : nullptr) {
            link->ApplyProperties(record.data);
        }
    }
}

void CDialogEx::PlaceOnScreen()
{
    // A template at (0, 0) opens centred on the screen; otherwise at its own place.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (m_template->x == 0 && m_template->y == 0) {
        // The whole window, frame included, is centred; the frame is known once shown.
        QRect frame(QPoint(0, 0), m_window->frameGeometry().size());
        frame.moveCenter(area.center());
        m_window->move(frame.topLeft());
    } else {
        m_window->move(area.topLeft() + QPoint(corvid::DialogXToPixels(m_template->x, m_baseUnits),
                                               corvid::DialogYToPixels(m_template->y, m_baseUnits)));
    }
}

void CDialogEx::FocusFirstTabStop()
{
    const auto& controls = m_template->controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (!(controls[i].style & WS_TABSTOP)) continue;
        auto* widget = m_window->findChild<QWidget*>(corvid::ControlObjectName(controls[i].id, static_cast<int>(i)),
                                                     Qt::FindDirectChildrenOnly);
        if (widget && widget->isEnabled() && widget->isVisible()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
