// The main dialog driven as a user drives it: its start state and layout, the browse commands,
// the busy message, the ways it ends, the hyperlinks, and a worker's synchronous calls reaching
// it while it sits in a modal box.
#include "platform/ui/dialog.h"
#include "platform/qt/qstring_conversion.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/link_ctrl.h"
#include "platform/qt/scripted_prompts.h"
#include "platform/ui/win_app.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/strings.h"
#include "shell/corvid_app.h"
#include "shell/corvid_dlg.h"
#include "shell/unpack_worker.h"
#include "tests/dialog/dialog_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// A QCOMPARE on QString values prints both texts when it fails, so the tests convert to this side
// where the text matters.
QString Q(std::u16string_view s) { return corvid::ToQString(s); }

CString C(const QString& s) { return corvid::ToCString(s); }

// Waits on a worker thread (never the dialog's) until `flag` is set, for at most five seconds.
bool WorkerWaitFor(const std::atomic<bool>& flag)
{
    // The steady clock does not jump when the system time is changed, so the five seconds are real
    // ones.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The flag is looked at before the deadline, so one that is already set returns true at once,
    // without a sleep.
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A worker thread for a test. It is waited for with the dialog's events still handled, never
// with a plain join: the worker may be waiting for the dialog's thread.
class TestWorker {
public:
    // Start may be called once for each worker: assigning to a std::thread that is still joinable
    // ends the program, and m_done is not reset. What `fn` captures by reference must live until
    // Wait() has returned.
    template <class Fn>
    void Start(Fn fn)
    {
        // The callable is copied into the thread, but `this` is captured as a pointer, so the
        // worker object must stay where it is while the thread runs.
        m_thread = std::thread([this, fn] {
            fn();
            // Set last, after everything the callable does. Whoever sees Done() return true can
            // rely on the callable's work being finished.
            m_done = true;
        });
    }
    bool Done() const { return m_done.load(); }
    // Handles events in slices of up to 10 ms until the callable has finished. A synchronous call
    // from the worker needs this thread to answer it, so blocking here would leave both threads
    // waiting for each other.
    void Wait()
    {
        // Not joinable means never started or already joined. This makes a second Wait() harmless,
        // such as the one from the destructor after an explicit call.
        if (!m_thread.joinable()) return;
        while (!m_done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The callable is over by now, so the join waits only for the thread itself to finish and
        // cannot depend on the dialog.
        m_thread.join();
    }
    // A failed check returns from the test early, and destroying a std::thread that is still
    // joinable would end the whole program.
    ~TestWorker() { Wait(); }

private:
    std::thread m_thread;
    // Written by the worker and read by the test's thread, hence atomic. It is destroyed before
    // m_thread, which is fine because the destructor body has joined the thread by then.
    std::atomic<bool> m_done{false};
};

// The visible top-level window of type T, or null.
template <class T>
T* VisibleTopLevel()
{
    // Qt lists hidden top-level widgets here as well, so the type alone is not enough and
    // visibility is checked too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(widget); t && t->isVisible()) return t;
    }
    return nullptr;
}

// Rejects a modal dialog left open when a check made inside it fails, so that the test ends.
struct RejectOnExit {
    // Stays null until the test has found its dialog; the destructor then has nothing to do.
    QDialog* dialog = nullptr;
    // A failed QVERIFY or QCOMPARE returns only from the function it stands in, here a timer's
    // lambda. The dialog's own event loop would go on, and the call that opened the dialog would
    // never come back.
    ~RejectOnExit()
    {
        // A dialog the test has already accepted or rejected is hidden, so its result is not
        // overwritten by a second reject.
        if (dialog && dialog->isVisible()) dialog->reject();
    }
};

} // namespace

// Qt Test runs the private slots: initTestCase once at the start, cleanup after every test and
// every data row, and a slot ending in _data to supply the rows of the test it is named after. The
// tests share m_app and globals such as g_bUnpacking and the link opener, so cleanup has to put
// those back.
class DialogTests : public QObject {
    Q_OBJECT

private:
    // The main dialog as the application runs it: created, initialised, shown, main window.
    std::unique_ptr<CCorvidDlg> Open() { return corvid::test::OpenMainDialog(m_app); }
    template <class W = QWidget>
    static W* Item(const CCorvidDlg& dlg, int id)
    {
        return corvid::test::Item<W>(dlg, id);
    }
    static CString Text(const CCorvidDlg& dlg, int id) { return corvid::test::Text(dlg, id); }

    // One application object serves all the tests. Its m_pMainWnd is a plain pointer to a dialog
    // that the running test owns.
    CCorvidApp m_app;

private slots:
    void initTestCase()
    {
        // If this check fails, Qt Test runs none of the test functions, so a missing translation
        // is reported once and not as many wrong texts.
        QVERIFY2(corvid::InitDialogPlatform(*qobject_cast<QApplication*>(QCoreApplication::instance()),
                                            corvid::res::Module()),
                 "Qt's Simplified Chinese translation (qt6-translations-l10n) is missing");
    }

    // Runs after the test function has returned, so the test's own dialog and workers have already
    // been destroyed.
    void cleanup()
    {
        // The test's unique_ptr has deleted the dialog, so the pointer would dangle into the next
        // test.
        m_app.m_pMainWnd = nullptr;
        // Several tests leave the flag at 1, and the next one must not start out busy.
        g_bUnpacking = 0;
        // The opener set by the link test refers to a local list of that test, which no longer
        // exists.
        corvid::SetLinkOpener({});
        // Widgets released with deleteLater() go only when their DeferredDelete event is handled.
        // It is sent here by force so that they do not count as left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Hidden windows count too, so a dialog that was closed but not deleted also fails the
        // test that made it.
        QTRY_VERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
    }

    void startState()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        QWidget* window = dlg->Native();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), Q(corvid::text::kDialogCaption));
        // The comparison above would still pass if the caption constant itself were changed; this
        // one holds its beginning to a fixed text.
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Corvid v1.1")));
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(corvid::text::kGreeting));
        // g_hMainDlg is the handle the worker tests send their messages to, so it must name this
        // dialog as soon as it is open. The next line is needed because two null handles would
        // also compare equal.
        QCOMPARE(g_hMainDlg, dlg->GetSafeHwnd());
        QVERIFY(g_hMainDlg != nullptr);

        auto* unpack = Item<QPushButton>(*dlg, IDC_UNPACK);
        QVERIFY(unpack && unpack->isEnabled());
        // Asks the window for its focus child, which is known even when the window is not the
        // active one on the desktop.
        QCOMPARE(window->focusWidget(), unpack);
        QVERIFY(Text(*dlg, IDC_MEDIA_DIR).empty());
        QVERIFY(Text(*dlg, IDC_SAVE_PATH).empty());

        // No default push button, and nothing starts disabled.
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault());
            QVERIFY(button->isEnabled());
        }
        // Resizable frame with a minimise box and no maximise box.
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Qt gives a window of fixed size equal minimum and maximum sizes, so a difference means
        // that the frame can be resized.
        QVERIFY(window->minimumSize() != window->maximumSize());

        // Centred on the screen, frame included.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::center() gives whole pixels, so an odd size against an even one can be off by one
        // pixel without being wrong.
        QVERIFY(qAbs(window->frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(window->frameGeometry().center().y() - screen.center().y()) <= 1);

        // The application icon is the window's and the drag icon.
        QVERIFY(dlg->Icon() != nullptr);
        QVERIFY(!window->windowIcon().isNull());
        // The message's reply is the icon pointer itself, carried as an LRESULT.
        QCOMPARE(dlg->SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(dlg->Icon()));
        QVERIFY(dlg->Icon()->availableSizes().contains(QSize(16, 16)));
        QVERIFY(dlg->Icon()->availableSizes().contains(QSize(256, 256)));
    }

    void captionsAndTabOrderFollowTheTemplate()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        const corvid::DialogTemplate* tmpl = dlg->Template();
        QVERIFY(tmpl);
        // Without a fixed count, a template that had lost controls would still pass, since the
        // loop checks only those it finds.
        QCOMPARE(tmpl->controls.size(), std::size_t{15});
        for (std::size_t i = 0; i < tmpl->controls.size(); ++i) {
            const corvid::ControlTemplate& c = tmpl->controls[i];
            // The object name is built from the control's id and its zero-based place in the
            // template, while the failure message counts from one: i = 9 is reported as control
            // 10.
            auto* widget = dlg->Native()->findChild<QWidget*>(corvid::ControlObjectName(c.id, static_cast<int>(i)));
            QVERIFY2(widget, qPrintable(QStringLiteral("control %1 is missing").arg(i + 1)));
            // The status text was replaced by the greeting when the dialog opened, and a bitmap
            // control shows a picture, so neither still shows its template caption.
            if (c.id == IDC_STATUS || (c.style & SS_TYPEMASK) == SS_BITMAP) continue;
            // Only labels and push buttons have their text compared; for other kinds, such as the
            // edits, being there is enough.
            if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), Q(c.caption));
            if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), Q(c.caption));
        }
        QCOMPARE(Item<QPushButton>(*dlg, IDC_UNPACK)->text(), QStringLiteral("解包"));

        // Tab goes through the tab stops in template order and back to the Unpack button.
        const QList<int> expected{IDC_MEDIA_DIR, IDC_BROWSE_DIR, IDC_PACK,       IDC_SAVE_PATH, IDC_BROWSE_FILE,
                                  IDC_LINK_SITE, IDC_LINK_FORUM, IDC_LINK_BOARD, IDC_UNPACK};
        QList<int> seen;
        QWidget* at = Item(*dlg, IDC_UNPACK);
        for (int i = 0; i < expected.size(); ++i) {
            do {
                // Moves on at least once before testing, so the starting button is not counted
                // first. The focus chain holds every widget of the window, and those that Tab
                // cannot reach or that are hidden are stepped over.
                at = at->nextInFocusChain();
            } while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible());
            seen << at->property("controlId").toInt();
        }
        QCOMPARE(seen, expected);
    }

    // The rectangles are x, y, width and height in dialog units as the template gives them, not
    // pixels. The test converts them with the font's base units.
    void controlsSitWhereTheTemplatePutsThem_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QRect>("units");
        QTest::newRow("unpack") << IDC_UNPACK << QRect(149, 22, 52, 48);
        QTest::newRow("media dir edit") << IDC_MEDIA_DIR << QRect(146, 105, 169, 15);
        QTest::newRow("browse folder") << IDC_BROWSE_DIR << QRect(321, 104, 39, 14);
        QTest::newRow("pack") << IDC_PACK << QRect(365, 104, 50, 47);
        QTest::newRow("status") << IDC_STATUS << QRect(222, 22, 188, 50);
        QTest::newRow("board link") << IDC_LINK_BOARD << QRect(328, 169, 94, 14);
    }
    void controlsSitWhereTheTemplatePutsThem()
    {
        QFETCH(int, id);
        QFETCH(QRect, units);
        const auto dlg = Open();
        QVERIFY(dlg);
        QWidget* window = dlg->Native();

        // "MS Shell Dlg" 9 pt became a font with the CJK glyphs.
        QVERIFY2(QFontInfo(window->font()).family().contains(QStringLiteral("CJK")),
                 qPrintable(QFontInfo(window->font()).family()));
        const QFontMetrics metrics(window->font());
        // The 52 letters' total width divided by 26 is twice the average width; adding 1 before
        // halving rounds to the nearest pixel. A total of 390 gives 15, then 16, then 8 for an
        // average of 7.5.
        const int alphabet =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        const corvid::DialogBaseUnits base{(alphabet / 26 + 1) / 2, metrics.height()};
        QCOMPARE(dlg->BaseUnits().x, base.x);
        QCOMPARE(dlg->BaseUnits().y, base.y);
        // The template's client area is 438 by 190 units. QWidget::size() leaves out the window
        // frame, so the two can be compared directly.
        QCOMPARE(window->size(), QSize(corvid::MulDiv(438, base.x, 4), corvid::MulDiv(190, base.y, 8)));

        // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
        // height. With a base of 8 by 16 pixels, the Unpack row (149, 22, 52, 48) becomes (298,
        // 44, 104, 96).
        const QRect expected(corvid::MulDiv(units.x(), base.x, 4), corvid::MulDiv(units.y(), base.y, 8),
                             corvid::MulDiv(units.width(), base.x, 4), corvid::MulDiv(units.height(), base.y, 8));
        QWidget* control = Item(*dlg, id);
        QVERIFY(control);
        QCOMPARE(control->geometry(), expected);

        // The picture takes its bitmap's size.
        auto* picture = window->findChild<QLabel*>(corvid::ControlObjectName(-1, 9));
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), QRect(corvid::MulDiv(10, base.x, 4), corvid::MulDiv(11, base.y, 8), 210, 300));

        // Nothing moves when the frame is resized.
        window->resize(window->size() + QSize(120, 80));
        QCOMPARE(control->geometry(), expected);
    }

    void browseForFolder_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("after");
        QTest::newRow("chosen") << QString() << true << QStringLiteral("/home/用户/游戏/MEDIA");
        QTest::newRow("chosen replaces") << QStringLiteral("/old") << true << QStringLiteral("/home/用户/游戏/MEDIA");
        // Cancelling empties this edit, where the file browser keeps the old text. The row needs a
        // text beforehand to show the difference.
        QTest::newRow("cancelled empties") << QStringLiteral("/old/MEDIA") << false << QString();
    }
    void browseForFolder()
    {
        QFETCH(QString, before);
        QFETCH(bool, chosen);
        QFETCH(QString, after);
        const auto dlg = Open();
        QVERIFY(dlg);
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(before));

        corvid::ScriptedPrompts prompts;
        // The answer must be queued before the click, because the click does not return until the
        // command has finished. An empty optional stands for the user cancelling.
        prompts.AnswerFolder(chosen ? std::optional<CString>(C(after)) : std::nullopt);
        QTest::mouseClick(Item(*dlg, IDC_BROWSE_DIR), Qt::LeftButton);

        QCOMPARE(Q(Text(*dlg, IDC_MEDIA_DIR)), after);
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        // A wrong count returns here, so the element read on the next line is known to exist.
        QCOMPARE(prompts.Questions().size(), std::size_t{1});
        const corvid::FolderDialogRequest& asked = prompts.Questions()[0].folder;
        QCOMPARE(Q(asked.title), QStringLiteral("请设置解压文件存放目录"));
        QVERIFY(asked.editBox);
        QVERIFY(asked.owner == nullptr);                // not owned: the dialog stays usable
        QCOMPARE(Text(*dlg, IDC_SAVE_PATH), CString()); // the other edit is untouched
    }

    // The scripted picker only hands back the path it is given, so these files and folders need
    // not exist. Cancelling leaves the edit as it was.
    void browseForFile_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("after");
        QTest::newRow("new file") << QString() << true << QStringLiteral("/tmp/还不存在/NEW.pak");
        QTest::newRow("replaces") << QStringLiteral("/a/OLD.PAK") << true << QStringLiteral("/b/DATA.PAK");
        QTest::newRow("cancelled keeps") << QStringLiteral("/a/OLD.PAK") << false << QStringLiteral("/a/OLD.PAK");
    }
    void browseForFile()
    {
        QFETCH(QString, before);
        QFETCH(bool, chosen);
        QFETCH(QString, after);
        const auto dlg = Open();
        QVERIFY(dlg);
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(before));

        corvid::ScriptedPrompts prompts;
        prompts.AnswerFile(chosen ? std::optional<CString>(C(after)) : std::nullopt);
        QTest::mouseClick(Item(*dlg, IDC_BROWSE_FILE), Qt::LeftButton);

        QCOMPARE(Q(Text(*dlg, IDC_SAVE_PATH)), after);
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Questions().size(), std::size_t{1});
        const corvid::FileDialogRequest& asked = prompts.Questions()[0].file;
        // An Open picker that does not insist on an existing file: the user may pick an archive or
        // type the name of a new one.
        QVERIFY(asked.open);
        QVERIFY(!asked.mustExist);
        QVERIFY(asked.defaultExtension.empty());
        QVERIFY(asked.fileName.empty());
        QCOMPARE(asked.filters.size(), std::size_t{2});
        // In each filter pair, first is the label shown to the user and second is the pattern.
        QCOMPARE(Q(asked.filters[0].first), QStringLiteral("PAK文件(*.PAK)"));
        QCOMPARE(Q(asked.filters[0].second), QStringLiteral("*.PAK"));
        QCOMPARE(Q(asked.filters[1].first), QStringLiteral("所有文件(*.*)"));
        QCOMPARE(Q(asked.filters[1].second), QStringLiteral("*.*"));
        QCOMPARE(asked.owner, dlg->Native()); // the main window owns it
        QCOMPARE(Text(*dlg, IDC_MEDIA_DIR), CString());
    }

    // The real picker: .pak in any case is offered, and a name that does not exist is taken.
    void realFilePickerMatchesAnyCaseAndAcceptsANewName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Three spellings of the extension, one file of another type and one name without a dot,
        // so that each filter has something to let through or hold back. Opening for writing
        // creates the file.
        for (const char* name : {"lower.pak", "UPPER.PAK", "Mixed.Pak", "other.txt", "DATA"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto dlg = Open();
        QVERIFY(dlg);

        // The checks in the lambda can only leave the lambda. This flag shows afterwards that it
        // ran and got past its last check.
        bool checked = false;
        // Queued before the click, because the click stays inside the picker's own event loop
        // until the picker closes. The timer fires in that loop.
        QTimer::singleShot(0, this, [&] {
            RejectOnExit closer;
            // Waits until the picker is visible and hands it to the closer in the same step, so a
            // later failed check still closes it.
            QTRY_VERIFY((closer.dialog = VisibleTopLevel<QFileDialog>()) != nullptr);
            auto* picker = static_cast<QFileDialog*>(closer.dialog);
            QCOMPARE(corvid::test::ShownFilters(*picker),
                     QStringList({QStringLiteral("PAK文件(*.PAK)"), QStringLiteral("所有文件(*.*)")}));
            QCOMPARE(picker->fileMode(), QFileDialog::AnyFile);
            QCOMPARE(picker->acceptMode(), QFileDialog::AcceptOpen);
            picker->setDirectory(dir.path());
            // The object names used here belong to Qt's own file dialog widget; a native system
            // picker has no such children.
            auto* list = picker->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            QVERIFY(list);
            const auto shown = [list] { return corvid::test::ListedNames(*list); };
            // The folder is read in the background, so the list is polled until it matches.
            // Sorting goes by character code, which puts capitals first: "UPPER.PAK" comes before
            // "lower.pak".
            QTRY_COMPARE(shown(), QStringList({QStringLiteral("Mixed.Pak"), QStringLiteral("UPPER.PAK"),
                                               QStringLiteral("lower.pak")}));
            // "*.*" means every name, as on Windows: one without a dot too.
            QVERIFY(corvid::test::PickNextFilter(*picker));
            QTRY_COMPARE(shown(),
                         QStringList({QStringLiteral("DATA"), QStringLiteral("Mixed.Pak"), QStringLiteral("UPPER.PAK"),
                                      QStringLiteral("lower.pak"), QStringLiteral("other.txt")}));
            auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("新的.pak"));
            checked = true;
            // accept() is protected in QFileDialog but public in QDialog. Called through the base
            // class, it still reaches the file dialog's override.
            static_cast<QDialog*>(picker)->accept(); // as the Open button does
        });
        QTest::mouseClick(Item(*dlg, IDC_BROWSE_FILE), Qt::LeftButton);
        QVERIFY(checked);
        QCOMPARE(Q(Text(*dlg, IDC_SAVE_PATH)), dir.filePath(QStringLiteral("新的.pak")));
    }

    // The real folder browser blocks no window: the dialog takes input while it is open.
    void realFolderBrowserLeavesTheDialogUsable()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        // Some text must be there first, or the emptying checked at the end would prove nothing.
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, u"/old");

        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            RejectOnExit closer;
            QTRY_VERIFY((closer.dialog = VisibleTopLevel<QFileDialog>()) != nullptr);
            auto* browser = static_cast<QFileDialog*>(closer.dialog);
            QCOMPARE(browser->windowTitle(), QStringLiteral("请设置解压文件存放目录"));
            QCOMPARE(browser->fileMode(), QFileDialog::Directory);
            // No parent, not modal and no active modal widget: each of these alone could hide
            // another way of blocking the main dialog.
            QVERIFY(browser->parentWidget() == nullptr);
            QCOMPARE(browser->windowModality(), Qt::NonModal);
            QVERIFY(QApplication::activeModalWidget() == nullptr);
            // The dialog still works: its busy message is handled meanwhile.
            g_bUnpacking = 1;
            // The call returns only after the dialog has handled the message, so the button can be
            // checked at once, while the browser is still open.
            QCOMPARE(SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0), LRESULT{0});
            QVERIFY(!Item(*dlg, IDC_UNPACK)->isEnabled());
            checked = true;
            browser->reject();
        });
        QTest::mouseClick(Item(*dlg, IDC_BROWSE_DIR), Qt::LeftButton);
        QVERIFY(checked);
        QCOMPARE(Text(*dlg, IDC_MEDIA_DIR), CString()); // cancelled: emptied
    }

    // The handler must go by g_bUnpacking, so some rows send parameters that contradict it. A
    // value such as -7 counts as busy, since any non-zero flag does.
    void unpackStateFollowsTheFlagNotTheParameters_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<qulonglong>("wParam");
        QTest::addColumn<qlonglong>("lParam");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("0, parameters 0") << 0 << qulonglong{0} << qlonglong{0} << true;
        QTest::newRow("1, parameters 0") << 1 << qulonglong{0} << qlonglong{0} << false;
        QTest::newRow("0, parameters say busy") << 0 << qulonglong{1} << qlonglong{1} << true;
        QTest::newRow("1, parameters say idle") << 1 << qulonglong{0} << qlonglong{-1} << false;
        QTest::newRow("other non-zero") << -7 << qulonglong{0xFFFF} << qlonglong{42} << false;
    }
    void unpackStateFollowsTheFlagNotTheParameters()
    {
        QFETCH(int, flag);
        QFETCH(qulonglong, wParam);
        QFETCH(qlonglong, lParam);
        QFETCH(bool, enabled);
        const auto dlg = Open();
        QVERIFY(dlg);
        auto* unpack = Item(*dlg, IDC_UNPACK);
        // Starting from the opposite state means a handler that did nothing would fail in each
        // row.
        unpack->setEnabled(!enabled); // so that each row has to change it

        g_bUnpacking = flag;
        QCOMPARE(SendMessageW(g_hMainDlg, WM_UNPACK_STATE, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)),
                 LRESULT{0});
        QCOMPARE(unpack->isEnabled(), enabled);
        // No other control changes.
        QVERIFY(Item(*dlg, IDC_PACK)->isEnabled());
        QVERIFY(Item(*dlg, IDC_BROWSE_DIR)->isEnabled());
    }

    // A result of 0 means the dialog must stay open: Enter on a push button clicks that button and
    // does not end the dialog with IDOK.
    void enterEscAndCloseBox_data()
    {
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("key");    // 0: the close box
        QTest::addColumn<int>("result"); // 0: the dialog goes on
        QTest::newRow("Enter in the folder edit") << IDC_MEDIA_DIR << int(Qt::Key_Return) << IDOK;
        QTest::newRow("Enter in the file edit") << IDC_SAVE_PATH << int(Qt::Key_Enter) << IDOK;
        QTest::newRow("Esc") << IDC_UNPACK << int(Qt::Key_Escape) << IDCANCEL;
        QTest::newRow("Esc in an edit") << IDC_SAVE_PATH << int(Qt::Key_Escape) << IDCANCEL;
        QTest::newRow("close box") << IDC_UNPACK << 0 << IDCANCEL;
        QTest::newRow("Enter on a push button clicks it") << IDC_BROWSE_FILE << int(Qt::Key_Return) << 0;
        QTest::newRow("Enter on the Unpack button") << IDC_UNPACK << int(Qt::Key_Return) << 0;
    }
    void enterEscAndCloseBox()
    {
        QFETCH(int, focus);
        QFETCH(int, key);
        QFETCH(int, result);
        const auto dlg = Open();
        QVERIFY(dlg);
        corvid::ScriptedPrompts prompts;
        // These two cases end in a question to the user, so its answer must be ready. In the other
        // rows nothing is queued, and a question would be out of place.
        if (focus == IDC_BROWSE_FILE) prompts.AnswerFile(CString(u"/x/clicked.pak"));
        // The Unpack command asks for its archive first; cancelled, it does nothing more.
        if (focus == IDC_UNPACK && key == Qt::Key_Return) prompts.AnswerFile(std::nullopt);

        QWidget* target = Item(*dlg, focus);
        target->setFocus();
        // Makes sure the focus really moved, since what Enter does depends on which control has
        // it.
        QCOMPARE(dlg->Native()->focusWidget(), target);
        if (key == 0) {
            // QWidget::close() sends the same close event as the frame's close box.
            dlg->Native()->close();
        } else {
            QTest::keyClick(target, static_cast<Qt::Key>(key));
        }

        if (result == 0) {
            QVERIFY(!dlg->IsEnded());
            QVERIFY(dlg->Native()->isVisible());
        } else {
            QVERIFY(dlg->IsEnded());
            QCOMPARE(dlg->Result(), result);
            QVERIFY(!dlg->Native()->isVisible());
        }
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        QCOMPARE(prompts.Unexpected(), 0);
        // Staying open is not enough: the path in the edit shows that Enter really ran the browse
        // command.
        if (focus == IDC_BROWSE_FILE) QCOMPARE(Text(*dlg, IDC_SAVE_PATH), CString(u"/x/clicked.pak"));
    }

    // The whole start-up: InitInstance runs the dialog modally, Esc ends it, and the program
    // ends (FALSE) without a message loop.
    void initInstanceRunsTheDialogUntilItEnds()
    {
        bool sawDialog = false;
        // Set up before InitInstance, which does not return until the dialog has ended. Esc sent
        // from here is what lets it return.
        QTimer::singleShot(0, this, [&] {
            QWidget* window = nullptr;
            QTRY_VERIFY((window = VisibleTopLevel<QWidget>()) != nullptr);
            sawDialog = m_app.m_pMainWnd && m_app.m_pMainWnd->Native() == window;
            QCOMPARE(Q(Text(*static_cast<CCorvidDlg*>(m_app.m_pMainWnd), IDC_STATUS)), Q(corvid::text::kGreeting));
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(m_app.InitInstance(), FALSE);
        // FALSE would come back even if no dialog had appeared, so its appearance is checked
        // separately.
        QVERIFY(sawDialog);
        QVERIFY(m_app.m_pMainWnd == nullptr); // the ended dialog is no longer named
        // Qt's default QSettings use the organisation name to choose where settings are stored, so
        // a changed name would lose sight of stored ones.
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("应用程序向导生成的本地应用程序"));
    }

    void linksOpenTheirAddresses_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("address");
        QTest::newRow("site") << IDC_LINK_SITE << QStringLiteral("https://corvid.example.org/");
        QTest::newRow("forum") << IDC_LINK_FORUM << QStringLiteral("https://corvid.example.org/forum/");
        QTest::newRow("board") << IDC_LINK_BOARD << QStringLiteral("https://corvid.example.org/forum/pak-mods/");
    }
    void linksOpenTheirAddresses()
    {
        QFETCH(int, id);
        QFETCH(QString, address);
        QStringList opened;
        // Records the address in place of opening a browser. The list is captured by reference and
        // declared before the dialog, so it outlives every link that could call this.
        corvid::SetLinkOpener([&](const QString& url) {
            opened << url;
            return true;
        });
        const auto dlg = Open();
        QVERIFY(dlg);
        QWidget* link = Item(*dlg, id);
        QVERIFY(link);
        QVERIFY2(link->toolTip().isEmpty(), qPrintable(link->toolTip())); // no tooltip: none was set

        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(opened, QStringList{address});
        link->setFocus();
        QTest::keyClick(link, Qt::Key_Return); // Enter on a focused link opens it too
        QCOMPARE(opened, QStringList({address, address}));
        QVERIFY(!dlg->IsEnded());
    }

    // Covers a value containing "?" and "=", a self-closed tag, a missing name and a tag without
    // its end; the last three give an empty text. MFCLink_Url is also the beginning of
    // MFCLink_UrlPrefix, and the two must not be confused.
    void linkPropertiesAreRead()
    {
        const std::string_view props =
            "<MFCLink_Url>https://a.example/x?y=1</MFCLink_Url><MFCLink_UrlPrefix /><MFCLink_Tooltip />"
            "<MFCLink_FullTextTooltip>FALSE</MFCLink_FullTextTooltip>";
        QCOMPARE(corvid::LinkProperty(props, "MFCLink_Url"), QStringLiteral("https://a.example/x?y=1"));
        QCOMPARE(corvid::LinkProperty(props, "MFCLink_UrlPrefix"), QString());
        QCOMPARE(corvid::LinkProperty(props, "MFCLink_FullTextTooltip"), QStringLiteral("FALSE"));
        QCOMPARE(corvid::LinkProperty(props, "MFCLink_Missing"), QString());
        QCOMPARE(corvid::LinkProperty("<MFCLink_Url>unterminated", "MFCLink_Url"), QString());
    }

    // A worker's synchronous calls are carried out on the dialog's thread while that thread sits
    // in a modal question (here the file picker, answered by the script): the busy state, the
    // status text and the worker's own message box, answered on the dialog's thread.
    void workerCallsAreHandledWhileAModalQuestionIsOpen()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        QWidget* unpack = Item(*dlg, IDC_UNPACK);
        const CString status = CString(corvid::text::kUnpackStatusPrefix) + u"MEDIA/UI/图标.PNG";

        TestWorker worker;
        // Goes to 1 once the busy message has been handled and to 2 when the worker has made its
        // last call. `go` holds the worker between them, so the disabled button can be seen.
        std::atomic<int> step{0};
        std::atomic<bool> go{false};
        std::atomic<bool> timedOut{false};
        // Plain variables are enough, because they are read only after the worker has been joined.
        // They start at -1 so that a reply of 0 cannot be mistaken for no reply.
        LRESULT firstResult = -1, lastResult = -1;
        int boxAnswer = 0;
        bool disabledWhileBusy = false;

        corvid::ScriptedPrompts prompts;
        // The script runs this callback on the dialog's thread while the file question is still
        // open; the path is handed back once the callback returns.
        prompts.AnswerFile(CString(u"/tmp/target.pak"), [&] {
            worker.Start([&] {
                g_bUnpacking = 1;
                firstResult = SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0);
                step = 1;
                // Without this pause the worker could clear the flag again before the test had
                // looked at the button.
                if (!WorkerWaitFor(go)) timedOut = true;
                SetDlgItemTextW(g_hMainDlg, IDC_STATUS, status);
                boxAnswer = AfxMessageBox(corvid::text::kUnpackFinished);
                // The flag is changed before the message is sent, because the handler reads the
                // flag and ignores the parameters.
                g_bUnpacking = 0;
                lastResult = SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0);
                SetDlgItemTextW(g_hMainDlg, IDC_STATUS, corvid::text::kUnpackDoneStatus);
                step = 2;
            });
            // QTRY_COMPARE handles events while it waits, and that is what lets the worker's
            // synchronous calls through. A plain wait would stop both threads.
            QTRY_COMPARE(step.load(), 1);
            disabledWhileBusy = !unpack->isEnabled();
            go = true;
            QTRY_COMPARE(step.load(), 2);
        });
        // Queued after the file answer and used second, for the box that the worker opens while
        // the file question is still unanswered.
        prompts.AnswerMessageBox(IDOK);

        QTest::mouseClick(Item(*dlg, IDC_BROWSE_FILE), Qt::LeftButton);
        // If a check in the callback failed before releasing the worker, this spares it the rest
        // of its five seconds.
        go = true;
        // Must come before the first check below: a failed check returns, and the worker writes to
        // this function's locals by reference.
        worker.Wait();

        QVERIFY(!timedOut);
        QCOMPARE(step.load(), 2);
        QCOMPARE(firstResult, LRESULT{0});
        QCOMPARE(lastResult, LRESULT{0});
        QVERIFY(disabledWhileBusy);
        QVERIFY(unpack->isEnabled());
        QCOMPARE(boxAnswer, IDOK);
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(corvid::text::kUnpackDoneStatus));
        QCOMPARE(Text(*dlg, IDC_SAVE_PATH), CString(u"/tmp/target.pak"));

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Questions().size(), std::size_t{2});
        const auto& box = prompts.Questions()[1];
        QCOMPARE(box.kind, corvid::ScriptedPrompts::Kind::MessageBox);
        // The worker made the call, but the box itself must be shown on the dialog's thread, as Qt
        // widgets may be used only on the GUI thread.
        QVERIFY(box.onDialogThread);
        QCOMPARE(box.box.text, CString(corvid::text::kUnpackFinished));
        QCOMPARE(box.box.caption, C(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()));
        QCOMPARE(box.box.owner, dlg->Native());
    }

    // The real message box: OK only, exclamation icon, captioned with the program's name and
    // owned by the main window; a worker's calls are handled while it is open.
    void realMessageBoxKeepsTheDialogServingTheWorker()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        TestWorker worker;
        QString caption, okText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget* owner = nullptr;
        bool busySeen = false;

        // AfxMessageBox below blocks until the box is closed, so everything about the box is
        // gathered from inside its event loop and compared afterwards.
        QTimer::singleShot(0, this, [&] {
            RejectOnExit closer;
            // The box is a child of the main window and is looked up there by object name. It may
            // exist shortly before it is shown, so the wait covers both.
            QTRY_VERIFY((closer.dialog = dlg->Native()->findChild<QMessageBox*>(QStringLiteral("afxMessageBox"))) !=
                            nullptr &&
                        closer.dialog->isVisible());
            auto* box = static_cast<QMessageBox*>(closer.dialog);
            caption = box->windowTitle();
            icon = box->icon();
            buttons = box->standardButtons();
            okText = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->text() : QString();
            owner = box->parentWidget();
            worker.Start([] {
                g_bUnpacking = 1;
                SendMessageW(g_hMainDlg, WM_UNPACK_STATE, 0, 0);
                SetDlgItemTextW(g_hMainDlg, IDC_STATUS, u"解包中：\r\n正在处理文件：  A.PNG");
            });
            // Waits with events handled while the box is still open, so the worker can finish only
            // if its calls are served under the modal box.
            QTRY_VERIFY(worker.Done());
            busySeen = !Item(*dlg, IDC_UNPACK)->isEnabled();
            box->button(QMessageBox::Ok)->click();
        });
        const int answer = AfxMessageBox(corvid::text::kFileReadFailed);
        worker.Wait();

        QCOMPARE(answer, IDOK);
        QCOMPARE(caption, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The button's Chinese text comes from the Qt translation that initTestCase insists on.
        QCOMPARE(okText, QStringLiteral("确定"));
        QCOMPARE(owner, dlg->Native());
        QVERIFY(busySeen);
        // The status keeps its line break as given and shows it as one.
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(u"解包中：\r\n正在处理文件：  A.PNG"));
        // The text read back keeps "\r\n", while the label itself holds "\n" alone.
        QCOMPARE(Item<QLabel>(*dlg, IDC_STATUS)->text(), QStringLiteral("解包中：\n正在处理文件：  A.PNG"));
    }

    // A worker that still holds the handle of a dialog that is gone reaches nothing.
    void staleHandleReachesNothing()
    {
        HWND stale = nullptr;
        {
            const auto dlg = Open();
            QVERIFY(dlg);
            stale = dlg->GetSafeHwnd();
            // Cleared before the block ends, since the dialog is deleted there and the application
            // must not keep pointing to it.
            m_app.m_pMainWnd = nullptr;
        }
        // A null handle would be a different case; the test needs one that once named a real
        // window.
        QVERIFY(stale != nullptr);
        // Both start at values other than the expected ones, so a call that was never made cannot
        // pass.
        std::atomic<LRESULT> result{-1};
        std::atomic<BOOL> textResult{FALSE};
        TestWorker worker;
        worker.Start([&] {
            result = SendMessageW(stale, WM_UNPACK_STATE, 0, 0);
            textResult = SetDlgItemTextW(stale, IDC_STATUS, u"无人接收");
        });
        QTRY_VERIFY(worker.Done());
        QCOMPARE(result.load(), LRESULT{0});
        // TRUE is the reply even though no window received the text, so a caller cannot tell from
        // it that the dialog is gone.
        QCOMPARE(textResult.load(), TRUE);
    }

    // Minimised, the window paints the application icon centred in its client area.
    void minimisedWindowPaintsItsIcon()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        QWidget* window = dlg->Native();
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());

        QImage image(window->size(), QImage::Format_ARGB32);
        // Magenta makes any area that the window failed to paint stand out in the comparisons.
        image.fill(Qt::magenta);
        // Without the DrawChildren flag the child widgets are left out, so the image holds only
        // what the window itself paints.
        window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);

        // Centres the 32-pixel icon, rounding a half pixel up: a width of 101 gives 35 for 34.5,
        // and a width of 100 gives 34.
        const int x = (window->width() - 32 + 1) / 2;
        const int y = (window->height() - 32 + 1) / 2;
        // Brought to the same format as the rendered image so that the colours can be compared
        // exactly.
        const QImage icon = dlg->Icon()->pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.pixelColor(x + 16, y + 16), icon.pixelColor(16, 16));
        // A second point near the top right corner, since the middle alone could match with the
        // icon slightly out of place.
        QCOMPARE(image.pixelColor(x + 28, y + 4), icon.pixelColor(28, 4));
        // Outside the icon: the erased background, not the controls.
        QCOMPARE(image.pixelColor(2, 2), window->palette().window().color());
    }
};

// Supplies main() with the application object that initTestCase casts to QApplication. The moc
// file is included below because the class with Q_OBJECT is defined in a source file, not a
// header.
QTEST_MAIN(DialogTests)
#include "dialog_tests.moc"
