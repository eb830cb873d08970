// The Unpack and Pack commands driven through the real dialog, with the pickers and message
// boxes answered by the scripted stand-in and real archives and trees on disk: a whole unpack
// on the worker thread, its cancel and failure paths, the guard against a second unpack,
// closing during an unpack, packing (alone, failing, and while an unpack runs), many
// unpack/pack cycles in a row, files dropped onto the dialog, where the pickers start, and the
// unpacked tree offered to Pack.
#include "archive_builder.h"
#include "pack/folder_walker.h"
#include "platform/qt/qstring_conversion.h"
#include "platform/core/file.h"
#include "platform/core/text_format.h"
#include "platform/core/thread.h"
#include "platform/ui/dialog.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/dialog_window.h"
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
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <zlib.h>

namespace fs = std::filesystem;
using Scripted = corvid::ScriptedPrompts;
using Tree = std::map<std::string, std::string>;

namespace {

QString Q(std::u16string_view s) { return corvid::ToQString(s); }

CString C(const QString& s) { return corvid::ToCString(s); }

CString C(const fs::path& p) { return C(QString::fromStdString(p.string())); }

QString Status(std::u16string_view name)
{
    return QStringLiteral("status ") + Q(corvid::text::kUnpackStatusPrefix) + Q(name);
}

// Runs `fn` on the dialog's thread and waits for it (at once when already there).
void OnDialogThread(const std::function<void()>& fn) { corvid::CallOnThreadOf(corvid::ApplicationCallTarget(), fn); }

// ThreadSanitizer cannot see Qt's own hand-over of a posted event (Debian's Qt is not built for
// it): a call posted below announces it, as the platform's calls to the dialog do.
#if defined(__SANITIZE_THREAD__)
#define CORVID_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVID_TEST_TSAN 1
#endif
#endif
#ifdef CORVID_TEST_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

// A call posted to the dialog's thread, made whole before it is posted.
class PostedCall final : public QEvent {
public:
    static QEvent::Type Kind()
    {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    explicit PostedCall(std::function<void()> fn) : QEvent(Kind()), m_fn(std::move(fn))
    {
#ifdef CORVID_TEST_TSAN
        __tsan_release(this);
#endif
    }
    void Run() { m_fn(); }

private:
    std::function<void()> m_fn;
};

// Runs the posted calls on the thread it lives on (the dialog's).
class PostedCallRunner final : public QObject {
public:
    bool event(QEvent* e) override
    {
#ifdef CORVID_TEST_TSAN
        __tsan_acquire(e); // before anything of the event is read; no-op for other events
#endif
        if (e->type() != PostedCall::Kind()) return QObject::event(e);
        static_cast<PostedCall*>(e)->Run();
        return true;
    }
};

// Made on the dialog's thread by the first test, before any worker posts to it.
PostedCallRunner& PostedCalls()
{
    static PostedCallRunner runner;
    return runner;
}

// Runs `fn` on the dialog's thread later, after the calls already on their way there.
void PostToDialogThread(std::function<void()> fn)
{
    QCoreApplication::postEvent(&PostedCalls(), new PostedCall(std::move(fn)));
}

// Stands between the worker and the dialog: every call is passed on to the real dialog and then
// noted, on the dialog's thread, with the Unpack button's state after it. Hooks run on the
// worker's thread at chosen moments.
class RecordingWindow final : public corvid::WindowSink {
public:
    struct Step {
        QString what;
        bool unpackEnabled;
    };

    // Takes the dialog's place as the worker's window.
    explicit RecordingWindow(const CCorvidDlg& dlg)
        : m_real(dlg.GetSafeHwnd()), m_unpack(dlg.GetDlgItem(IDC_UNPACK)->Native())
    {
        g_hMainDlg = this;
    }
    ~RecordingWindow() override
    {
        if (g_hMainDlg == this) g_hMainDlg = nullptr;
    }

    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const int flag = g_bUnpacking;
        const LRESULT result = m_real->SendMessage(message, wParam, lParam);
        Note(QStringLiteral("busy %1").arg(flag));
        if (afterBusy) afterBusy(flag);
        return result;
    }
    void SetItemText(int controlId, const CString& text) override
    {
        if (beforeText) beforeText(text);
        m_real->SetItemText(controlId, text);
        Note(QStringLiteral("status ") + Q(text));
    }

    // Notes a step (from any thread); the steps are read on the dialog's thread.
    void Note(const QString& what)
    {
        OnDialogThread([&] { m_steps.push_back({what, m_unpack->isEnabled()}); });
    }
    const std::vector<Step>& Steps() const { return m_steps; }
    QStringList What() const
    {
        QStringList list;
        for (const Step& step : m_steps) list << step.what;
        return list;
    }

    std::function<void(const CString&)> beforeText; // worker's thread, before a status text
    std::function<void(int)> afterBusy;             // worker's thread, after a busy message

private:
    HWND m_real;
    QWidget* m_unpack;
    std::vector<Step> m_steps;
};

// An archive written record by record by the tests' own writer:
//   MEDIA/      A.DDS, UI/ (subfolder), C.TXT
//   MEDIA/UI/   B.PNG, 图标.PNG (an empty file)
// Its file entries come in the order A.DDS, C.TXT, B.PNG, 图标.PNG.
const Tree kArchiveTree{{"A.DDS", std::string(20000, 'a')},
                        {"C.TXT", "第三个文件\n"},
                        {"UI/", ""},
                        {"UI/B.PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, 'b')},
                        {"UI/图标.PNG", ""}};

// `root` names the archive's top folder ("MEDIA/" in the tool's own archives).
void WriteArchive(const fs::path& pak, const std::u16string& root = u"MEDIA/")
{
    using namespace corvid::test;
    DataFileBuilder data;
    const std::uint32_t a = data.Add(kArchiveTree.at("A.DDS"));
    const std::uint32_t c = data.Add(kArchiveTree.at("C.TXT"));
    const std::uint32_t b = data.Add(kArchiveTree.at("UI/B.PNG"));
    const std::uint32_t icon = data.Add("");
    const Bytes manifest = ManifestBuilder(root)
                               .Folder(root, 3)
                               .File(u"A.DDS", a, 20000, 4)
                               .Subfolder(u"UI/")
                               .File(u"C.TXT", c, static_cast<std::uint32_t>(kArchiveTree.at("C.TXT").size()))
                               .Folder(root + u"UI/", 2)
                               .File(u"B.PNG", b, 508, 5)
                               .File(u"图标.PNG", icon, 0, 5)
                               .Data();
    WriteBytes(pak, data.Data());
    WriteBytes(pak.string() + ".MAN", manifest);
}

// Files of a tree, read back whole.
std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name below `root` that a write in progress would leave (".<name>.corvid-XXXXXX").
QStringList TemporaryFiles(const fs::path& root)
{
    QStringList found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().find(".corvid-") != std::string::npos) {
            found << QString::fromStdString(entry.path().string());
        }
    }
    return found;
}

// Whether nobody holds `path` open without sharing: an exclusive open of it succeeds.
bool Free(const fs::path& path)
{
    CFile probe;
    return probe.Open(C(path), CFile::modeRead) != FALSE;
}

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Bytes the C heap has handed out and not had back, large blocks included; 0 where an
// allocator of its own (a sanitizer's) keeps no such count.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Pumps the dialog's events until no unpack worker runs any more (at most 30 seconds).
bool WaitForWorkers()
{
    QDeadlineTimer deadline(30000);
    while (corvid::RunningWorkerThreads() > 0) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}

// Holds every pack's compression at its first slice until `open()` says so (at most 30 seconds,
// then it lets go and notes the timeout); `reached` runs once, on the first compressing thread.
// Installed for one test by PackGate; the walk itself goes on until the pool's queue is full.
struct GateState {
    std::function<void()> reached;
    std::function<bool()> open;
    std::atomic<bool> arrived{false};
    std::atomic<bool> timedOut{false};
};
GateState* g_gate = nullptr;

int GatedDeflate(z_stream_s& stream, int flush)
{
    if (!g_gate->arrived.exchange(true) && g_gate->reached) g_gate->reached();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_gate->open()) {
        if (std::chrono::steady_clock::now() > deadline) {
            g_gate->timedOut = true;
            break;
        }
        QThread::msleep(1);
    }
    return ::deflate(&stream, flush);
}

class PackGate {
public:
    PackGate(std::function<bool()> open, std::function<void()> reached = {})
    {
        m_state.open = std::move(open);
        m_state.reached = std::move(reached);
        g_gate = &m_state;
        g_pfnPackDeflate = &GatedDeflate;
    }
    ~PackGate()
    {
        g_pfnPackDeflate = nullptr;
        g_gate = nullptr;
    }
    PackGate(const PackGate&) = delete;
    PackGate& operator=(const PackGate&) = delete;
    bool Arrived() const { return m_state.arrived; }
    bool TimedOut() const { return m_state.timedOut; }

private:
    GateState m_state;
};

// Writes kArchiveTree below `media`.
void WriteTree(const fs::path& media)
{
    for (const auto& [name, content] : kArchiveTree) {
        if (name.back() == '/') {
            fs::create_directories(media / name);
        } else {
            fs::create_directories((media / name).parent_path());
            corvid::test::WriteText(media / name, content);
        }
    }
}

// Drags `urls` over `target` at `pos` (in its own pixels) and drops them there, as a file
// manager does: the enter event, then the drop, each going up from `target` to the first widget
// that takes drops. Returns whether the drag was taken on entry.
bool DropUrls(QWidget* target, QPoint pos, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return enter.isAccepted();
}

QUrl FileUrl(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

template <class T>
T* VisibleTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(widget); t && t->isVisible()) return t;
    }
    return nullptr;
}

} // namespace

class CommandTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CCorvidDlg> Open() { return corvid::test::OpenMainDialog(m_app); }
    static QPushButton* Button(const CCorvidDlg& dlg, int id)
    {
        return qobject_cast<QPushButton*>(dlg.GetDlgItem(id)->Native());
    }
    static CString Text(const CCorvidDlg& dlg, int id) { return corvid::test::Text(dlg, id); }
    // A command sent to the dialog whatever the button's state (as a stray Enter or a script
    // could send it).
    static void Command(CCorvidDlg& dlg, int id)
    {
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
    }

    fs::path Pak() const { return m_root / "arc" / "DATA.PAK"; }
    fs::path Out() const { return m_root / "out"; }

    CCorvidApp m_app;
    fs::path m_root;
    std::unique_ptr<corvid::test::TempDir> m_tmp;

private slots:
    void initTestCase()
    {
        corvid::InitDialogPlatform(*qobject_cast<QApplication*>(QCoreApplication::instance()), corvid::res::Module());
        PostedCalls(); // lives on this thread from now on
    }

    void init()
    {
        m_tmp = std::make_unique<corvid::test::TempDir>();
        m_root = m_tmp->Path();
        fs::create_directories(m_root / "arc");
        WriteArchive(Pak());
    }

    void cleanup()
    {
        // A test that failed half-way may have left a worker waiting for the dialog's thread.
        {
            Scripted drain;
            QVERIFY2(WaitForWorkers(), "a worker did not end");
        }
        m_app.m_pMainWnd = nullptr;
        g_bUnpacking = 0;
        g_hMainDlg = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
        const QStringList leftovers = TemporaryFiles(m_root);
        m_tmp.reset();
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(u'\n')));
    }

    // The whole road: the two questions as asked, the busy state, every status text in order,
    // the completion message while the button is still disabled, then the button back and
    // "解包完成！", and the archive's tree on disk under an output folder that did not exist.
    void unpackEndToEnd()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        RecordingWindow window(*dlg);
        fs::create_directories(Out());
        const fs::path out = Out() / "新建"; // missing: created one level deep
        Scripted prompts;
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(out)).AnswerMessageBox(IDOK,
                                                                           [&] { window.Note(QStringLiteral("box")); });

        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(!Button(*dlg, IDC_UNPACK)->isEnabled()); // from the click on
        QVERIFY(fs::is_directory(out));                  // created before the worker starts
        QVERIFY(!Free(Pak()));                           // held for the worker
        QVERIFY(WaitForWorkers());

        const QStringList expected{QStringLiteral("busy 1"), Status(u"A.DDS"),
                                   Status(u"C.TXT"),         Status(u"B.PNG"),
                                   Status(u"图标.PNG"),      QStringLiteral("box"),
                                   QStringLiteral("busy 0"), QStringLiteral("status 解包完成！")};
        QCOMPARE(window.What(), expected);
        for (std::size_t i = 0; i < window.Steps().size(); ++i) {
            const bool afterEnd = i + 2 >= window.Steps().size();
            QVERIFY2(window.Steps()[i].unpackEnabled == afterEnd, qPrintable(window.Steps()[i].what));
        }
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
        QCOMPARE(Q(Text(*dlg, IDC_STATUS)), QStringLiteral("解包完成！"));

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        const auto& asked = prompts.Questions();
        QCOMPARE(asked.size(), std::size_t{3});
        const corvid::FileDialogRequest& file = asked[0].file;
        QVERIFY(file.open);
        QVERIFY(file.mustExist);
        QVERIFY(file.defaultExtension.empty() && file.fileName.empty());
        QCOMPARE(file.filters.size(), std::size_t{2});
        QCOMPARE(Q(file.filters[0].first), QStringLiteral("pak文件(*.pak)"));
        QCOMPARE(Q(file.filters[0].second), QStringLiteral("*.pak"));
        QCOMPARE(Q(file.filters[1].first), QStringLiteral("所有文件(*.*)"));
        QCOMPARE(Q(file.filters[1].second), QStringLiteral("*.*"));
        QCOMPARE(file.owner, dlg->Native());
        const corvid::FolderDialogRequest& folder = asked[1].folder;
        QCOMPARE(Q(folder.title), QStringLiteral("请设置解压文件存放目录"));
        QVERIFY(folder.editBox);
        QVERIFY(folder.owner == nullptr);
        const Scripted::Question& box = asked[2];
        QCOMPARE(box.kind, Scripted::Kind::MessageBox);
        QCOMPARE(box.box.text, CString(u"文件解压完成！\n "));
        QVERIFY(box.onDialogThread);
        QCOMPARE(box.box.owner, dlg->Native());

        QCOMPARE(g_strPakPath, C(Pak()));
        QCOMPARE(g_strOutDir, C(out) + u"\\");
        QCOMPARE(corvid::test::Snapshot(out / "MEDIA"), kArchiveTree);
        QCOMPARE(corvid::test::Snapshot(out).size(), kArchiveTree.size() + 1); // nothing beside MEDIA/
        QVERIFY(Free(Pak()));                                                  // the worker closed it
    }

    // The real picker of the Unpack command: the two filters, .pak matched in any case, only an
    // existing file accepted; cancelling it ends the command with nothing more asked.
    void realUnpackPickerFiltersAndCancel()
    {
        for (const char* name : {"lower.pak", "UPPER.PAK", "Mixed.Pak", "other.txt", "DATA"}) {
            corvid::test::WriteText(m_root / "arc" / name, "x");
        }
        const auto dlg = Open();
        QVERIFY(dlg);
        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            QFileDialog* picker = nullptr;
            QTRY_VERIFY((picker = VisibleTopLevel<QFileDialog>()) != nullptr);
            const auto reject = qScopeGuard([picker] { picker->reject(); });
            QCOMPARE(corvid::test::ShownFilters(*picker),
                     QStringList({QStringLiteral("pak文件(*.pak)"), QStringLiteral("所有文件(*.*)")}));
            QCOMPARE(picker->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(picker->acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(picker->windowModality(), Qt::WindowModal);
            picker->setDirectory(QString::fromStdString((m_root / "arc").string()));
            auto* list = picker->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            QVERIFY(list);
            const auto shown = [list] { return corvid::test::ListedNames(*list); };
            QTRY_COMPARE(shown(), QStringList({QStringLiteral("DATA.PAK"), QStringLiteral("Mixed.Pak"),
                                               QStringLiteral("UPPER.PAK"), QStringLiteral("lower.pak")}));
            // "*.*" means every name, as on Windows: one without a dot too.
            QVERIFY(corvid::test::PickNextFilter(*picker));
            QTRY_COMPARE(shown(), QStringList({QStringLiteral("DATA"), QStringLiteral("DATA.PAK"),
                                               QStringLiteral("DATA.PAK.MAN"), QStringLiteral("Mixed.Pak"),
                                               QStringLiteral("UPPER.PAK"), QStringLiteral("lower.pak"),
                                               QStringLiteral("other.txt")}));
            QVERIFY(!Button(*dlg, IDC_UNPACK)->isEnabled());
            checked = true;
        });
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(checked);
        QVERIFY(VisibleTopLevel<QFileDialog>() == nullptr);
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(corvid::text::kGreeting));
    }

    // Every way the command ends before a worker starts: nothing written, no worker, the data
    // file free again, the button back, the status untouched, and the globals the command had
    // not reached yet kept.
    void cancelPaths_data()
    {
        QTest::addColumn<bool>("fileChosen");
        QTest::addColumn<QString>("folder"); // "-": cancelled
        QTest::newRow("file picker cancelled") << false << QString();
        QTest::newRow("folder browser cancelled") << true << QStringLiteral("-");
        QTest::newRow("folder without a file-system path") << true << QString();
    }
    void cancelPaths()
    {
        QFETCH(bool, fileChosen);
        QFETCH(QString, folder);
        // A top folder of its own: were the empty folder taken, the tree would land in the file
        // system's root under this name, which no one else uses.
        const QString root = QStringLiteral("corvid-cancel-%1").arg(QCoreApplication::applicationPid());
        WriteArchive(Pak(), C(root + u'/'));
        const fs::path atRoot = fs::path("/") / root.toStdString();
        const auto removeStray = qScopeGuard([&atRoot] {
            Scripted drain; // a worker's message box, answered
            WaitForWorkers();
            std::error_code ignored;
            fs::remove_all(atRoot, ignored);
        });
        const auto dlg = Open();
        QVERIFY(dlg);
        g_strPakPath = u"/earlier/OLD.PAK";
        g_strOutDir = u"/earlier/out\\";

        Scripted prompts;
        prompts.AnswerFile(fileChosen ? std::optional<CString>(C(Pak())) : std::nullopt);
        if (fileChosen) {
            prompts.AnswerFolder(folder == QStringLiteral("-") ? std::nullopt : std::optional<CString>(C(folder)),
                                 [&] { QVERIFY(!Free(Pak())); }); // held while the browser is open
        }
        Button(*dlg, IDC_UNPACK)->click();

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        QCOMPARE(prompts.Questions().size(), std::size_t{fileChosen ? 2u : 1u}); // no message box
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QCOMPARE(g_bUnpacking.load(), 0);
        QVERIFY(Free(Pak()));
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(corvid::text::kGreeting));
        QCOMPARE(g_strPakPath, fileChosen ? C(Pak()) : CString(u"/earlier/OLD.PAK"));
        QCOMPARE(g_strOutDir, CString(u"/earlier/out\\"));
        QVERIFY(!fs::exists(Out()));
        QVERIFY(!fs::exists(atRoot));

        // And the command works again afterwards.
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out())).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(corvid::test::Snapshot(Out() / root.toStdString()), kArchiveTree);
    }

    // A data file that cannot be opened: "文件读取失败！\n ", then nothing more.
    void unreadableDataFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("held by another exclusive open") << QStringLiteral("held");
        QTest::newRow("gone after it was chosen") << QStringLiteral("gone");
        QTest::newRow("a folder") << QStringLiteral("folder");
    }
    void unreadableDataFile()
    {
        QFETCH(QString, how);
        fs::path chosen = Pak();
        CFile holder;
        if (how == QStringLiteral("held")) QVERIFY(holder.Open(C(Pak()), CFile::modeRead));
        if (how == QStringLiteral("gone")) chosen = m_root / "arc" / "GONE.PAK";
        if (how == QStringLiteral("folder")) chosen = m_root / "arc";
        const auto dlg = Open();
        QVERIFY(dlg);

        Scripted prompts;
        prompts.AnswerFile(C(chosen)).AnswerMessageBox(IDOK, [&] {
            QVERIFY(!Button(*dlg, IDC_UNPACK)->isEnabled()); // still inside the command
        });
        Button(*dlg, IDC_UNPACK)->click();

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        QCOMPARE(prompts.Questions().size(), std::size_t{2}); // no folder browser
        QCOMPARE(prompts.Questions()[1].box.text, CString(u"文件读取失败！\n "));
        QCOMPARE(prompts.Questions()[1].box.owner, dlg->Native());
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QCOMPARE(g_strPakPath, C(chosen));
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(corvid::text::kGreeting));
        holder.Close();
        QVERIFY(Free(Pak()));
    }

    // No second Unpack while one is being set up (its folder browser leaves the dialog usable) or
    // while its worker runs, whatever sends the command; a click the moment the button comes
    // back waits for the worker's last status text before the new run is set up.
    void secondCommandIsRefusedUntilTheWorkerHasEnded()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        RecordingWindow window(*dlg);
        QPushButton* unpack = Button(*dlg, IDC_UNPACK);
        bool clickedAgain = false;
        // The moment the worker's last busy message is through, a click is on its way, ahead of
        // the worker's final status text.
        window.afterBusy = [&](int flag) {
            if (flag == 0)
                PostToDialogThread([&] {
                    clickedAgain = unpack->isEnabled();
                    unpack->click();
                });
        };

        Scripted prompts;
        prompts.AnswerFile(C(Pak()));
        prompts.AnswerFolder(C(Out()), [&] {
            QVERIFY(!unpack->isEnabled());
            Command(*dlg, IDC_UNPACK); // while set up: refused
            QCOMPARE(prompts.Questions().size(), std::size_t{2});
            QVERIFY(!Free(Pak()));
        });
        prompts.AnswerMessageBox(IDOK, [&] {
            QVERIFY(!unpack->isEnabled());
            Command(*dlg, IDC_UNPACK); // while the worker runs: refused
            QCOMPARE(prompts.Questions().size(), std::size_t{3});
        });
        prompts.AnswerFile(std::nullopt, [&] { window.Note(QStringLiteral("second command")); });

        unpack->click();
        QVERIFY(WaitForWorkers());
        QTRY_COMPARE(prompts.Remaining(), std::size_t{0});

        QCOMPARE(prompts.Unexpected(), 0);
        QVERIFY(clickedAgain);
        QCOMPARE(window.What().mid(window.What().size() - 3),
                 QStringList({QStringLiteral("busy 0"), QStringLiteral("status 解包完成！"),
                              QStringLiteral("second command")}));
        QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);
        QVERIFY(unpack->isEnabled());
        QVERIFY(Free(Pak()));
    }

    // Closing while the worker runs: the worker stops after the file it is writing, its message
    // says so, the dialog ends once it has returned, and the files written stay. Run through the
    // application's own start-up so that InitInstance returns as the program would end.
    void closingDuringUnpack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("when"); // the status text the close comes with, or "start"
        QTest::addColumn<QStringList>("written");
        const QStringList twoFiles{QStringLiteral("A.DDS"), QStringLiteral("C.TXT")};
        QTest::newRow("close box, second file") << QStringLiteral("close") << QStringLiteral("C.TXT") << twoFiles;
        QTest::newRow("Esc, second file") << QStringLiteral("esc") << QStringLiteral("C.TXT") << twoFiles;
        QTest::newRow("Enter in an edit, second file")
            << QStringLiteral("enter") << QStringLiteral("C.TXT") << twoFiles;
        QTest::newRow("close box, last file")
            << QStringLiteral("close") << QStringLiteral("图标.PNG")
            << QStringList({QStringLiteral("A.DDS"), QStringLiteral("C.TXT"), QStringLiteral("UI/B.PNG"),
                            QStringLiteral("UI/图标.PNG")});
        QTest::newRow("close box, at once") << QStringLiteral("close") << QStringLiteral("start") << QStringList();
    }
    void closingDuringUnpack()
    {
        QFETCH(QString, how);
        QFETCH(QString, when);
        QFETCH(QStringList, written);
        // An older file of the archive's last entry, to show what a stop leaves in place.
        fs::create_directories(Out() / "MEDIA" / "UI");
        corvid::test::WriteText(Out() / "MEDIA" / "UI" / "B.PNG", "older");

        Scripted prompts;
        std::unique_ptr<RecordingWindow> window;
        bool endedEarly = true;
        const auto close = [&how] {
            auto* dlg = static_cast<CCorvidDlg*>(AfxGetMainWnd());
            if (how == QStringLiteral("close")) {
                dlg->Native()->close();
            } else if (how == QStringLiteral("esc")) {
                QTest::keyClick(dlg->Native(), Qt::Key_Escape);
            } else {
                QWidget* edit = dlg->GetDlgItem(IDC_SAVE_PATH)->Native();
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_Return);
            }
        };
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out()));
        prompts.AnswerMessageBox(IDOK, [&] {
            auto* dlg = static_cast<CCorvidDlg*>(AfxGetMainWnd());
            endedEarly = dlg->IsEnded() || !dlg->Native()->isVisible();
        });

        QTimer::singleShot(0, this, [&] {
            auto* dlg = static_cast<CCorvidDlg*>(AfxGetMainWnd());
            QVERIFY(dlg);
            window = std::make_unique<RecordingWindow>(*dlg);
            window->beforeText = [&](const CString& text) {
                if (Q(text) == Q(corvid::text::kUnpackStatusPrefix) + when) PostToDialogThread(close);
            };
            Button(*dlg, IDC_UNPACK)->click();
            if (when == QStringLiteral("start")) close();
        });
        QCOMPARE(m_app.InitInstance(), FALSE);

        // InitInstance has returned: the worker is gone, not cut off.
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QVERIFY(!endedEarly);
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        QCOMPARE(
            prompts.Questions().back().box.text,
            CString(when == QStringLiteral("图标.PNG") ? corvid::text::kUnpackFinished : corvid::text::kUnpackStopped));
        QVERIFY(window);
        // "解包完成！" only when the close came too late to stop anything.
        const QString endStatus = when == QStringLiteral("图标.PNG")
                                      ? QStringLiteral("解包完成！")
                                      : QStringLiteral("解包已中止：写出了 %1 个文件（共 4 个）。").arg(written.size());
        QCOMPARE(window->What().mid(window->What().size() - 2),
                 QStringList({QStringLiteral("busy 0"), QStringLiteral("status ") + endStatus}));
        for (const QString& name : written) {
            QCOMPARE(Read(Out() / "MEDIA" / name.toStdString()), kArchiveTree.at(name.toStdString()));
        }
        if (!written.contains(QStringLiteral("UI/B.PNG")))
            QCOMPARE(Read(Out() / "MEDIA" / "UI" / "B.PNG"), std::string("older"));
        if (!written.contains(QStringLiteral("C.TXT"))) QVERIFY(!fs::exists(Out() / "MEDIA" / "C.TXT"));
        QVERIFY(!fs::exists(Out() / "MEDIA" / "UI" / "图标.PNG") || written.contains(QStringLiteral("UI/图标.PNG")));
        QVERIFY(Free(Pak()));
        window.reset();
    }

    // Closing while the Unpack command's folder browser is open: the dialog stays until the
    // browser is answered, then no worker starts, the data file is free and the dialog ends.
    void closingWhileTheFolderBrowserIsOpen()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        Scripted prompts;
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out()), [&] {
            dlg->Native()->close();
            QVERIFY(!dlg->IsEnded());
            QVERIFY(!Free(Pak()));
        });
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(dlg->IsEnded());
        QCOMPARE(dlg->Result(), IDCANCEL);
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QVERIFY(Free(Pak()));
        QVERIFY(!fs::exists(Out()));
        QCOMPARE(prompts.Questions().size(), std::size_t{2});
    }

    // Pack from the two edits: the archive and its manifest on disk, the success message owned
    // by the dialog; unpacked again through the dialog it gives back the tree that was packed.
    void packEndToEnd()
    {
        const fs::path media = m_root / "tree" / "MEDIA";
        WriteTree(media);
        fs::create_directories(m_root / "new");
        const auto dlg = Open();
        QVERIFY(dlg);
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(media) + u"\\\\");         // trailing backslashes go
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(m_root / "new" / "新包")); // ".PAK" is added

        Scripted prompts;
        prompts.AnswerMessageBox(IDOK, [&] { QVERIFY(fs::exists(m_root / "new" / "新包.PAK.MAN")); });
        Button(*dlg, IDC_PACK)->click();

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Questions().size(), std::size_t{1});
        QCOMPARE(prompts.Questions()[0].box.text, CString(u"新的pak包已经创建！"));
        QVERIFY(prompts.Questions()[0].onDialogThread);
        QCOMPARE(prompts.Questions()[0].box.owner, dlg->Native());
        const fs::path pak = m_root / "new" / "新包.PAK";
        QVERIFY(fs::file_size(pak) > 4);
        QVERIFY(fs::file_size(pak.string() + ".MAN") > 46);
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(corvid::text::kGreeting)); // packing shows no status

        prompts.AnswerFile(C(pak)).AnswerFolder(C(Out())).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(prompts.Questions().back().box.text, CString(corvid::text::kUnpackFinished));
        QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);
    }

    // The folder above MEDIA (the unpacked tree's own folder) would give an archive of
    // MEDIA/MEDIA/...: Pack asks whether to pack the MEDIA inside. Yes packs that (and the edit
    // shows it), No packs the folder as given, Cancel does nothing at all.
    void packOfTheFolderAboveMedia_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("packedRoot"); // where kArchiveTree lies in the archive; "" none
        QTest::newRow("yes") << int(IDYES) << QStringLiteral("MEDIA");
        QTest::newRow("no") << int(IDNO) << QStringLiteral("MEDIA/Media");
        QTest::newRow("cancel") << int(IDCANCEL) << QString();
    }
    void packOfTheFolderAboveMedia()
    {
        QFETCH(int, answer);
        QFETCH(QString, packedRoot);
        const fs::path above = m_root / "tree";
        WriteTree(above / "Media");
        fs::create_directories(m_root / "new");
        const auto dlg = Open();
        QVERIFY(dlg);
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(above));
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(m_root / "new" / "NEW"));
        const fs::path pak = m_root / "new" / "NEW.PAK";

        Scripted prompts;
        prompts.AnswerMessageBox(answer);
        if (!packedRoot.isEmpty()) prompts.AnswerMessageBox();
        Button(*dlg, IDC_PACK)->click();

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        const Scripted::Question& question = prompts.Questions()[0];
        QCOMPARE(question.box.type, UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
        QCOMPARE(question.box.text,
                 corvid::FormatText(corvid::text::kPackAskMediaInside, {C(above), C(above / "Media")}));
        QCOMPARE(question.box.owner, dlg->Native());
        if (packedRoot.isEmpty()) {
            QCOMPARE(prompts.Questions().size(), std::size_t{1});
            QVERIFY(!fs::exists(pak));
            QCOMPARE(Text(*dlg, IDC_MEDIA_DIR), C(above));
            return;
        }
        QCOMPARE(prompts.Questions().size(), std::size_t{2});
        QCOMPARE(prompts.Questions()[1].box.text, CString(u"新的pak包已经创建！"));
        QCOMPARE(Text(*dlg, IDC_MEDIA_DIR), answer == IDYES ? C(above / "Media") : C(above));

        prompts.AnswerFile(C(pak)).AnswerFolder(C(Out())).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(corvid::test::Snapshot(Out() / packedRoot.toStdString()), kArchiveTree);
        QCOMPARE(corvid::test::Snapshot(Out()).size(), kArchiveTree.size() + packedRoot.count(u'/') + 1);
    }

    // A pack that fails says why in one message and leaves an older archive of that name as it
    // was, with nothing half-written beside it.
    void packFailures_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the scratch folder; "" empty
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message"); // the message's start
        QTest::newRow("empty folder edit")
            << QString() << QStringLiteral("old/OLD.PAK") << Q(corvid::text::kPackNoFolder);
        QTest::newRow("missing folder") << QStringLiteral("nowhere/MEDIA") << QStringLiteral("old/OLD.PAK")
                                        << Q(corvid::text::kPackFolderNotFound);
        QTest::newRow("target inside the folder")
            << QStringLiteral("tree/MEDIA") << QStringLiteral("tree/MEDIA/OLD.PAK")
            << Q(corvid::text::kPackTargetInsideFolder);
        QTest::newRow("a file that cannot be packed")
            << QStringLiteral("bad/MEDIA") << QStringLiteral("old/OLD.PAK") << Q(corvid::text::kPackFailed);
        QTest::newRow("target folder missing")
            << QStringLiteral("tree/MEDIA") << QStringLiteral("nowhere/OLD.PAK") << Q(corvid::text::kPackFailed);
    }
    void packFailures()
    {
        QFETCH(QString, folder);
        QFETCH(QString, target);
        QFETCH(QString, message);
        fs::create_directories(m_root / "tree" / "MEDIA");
        corvid::test::WriteText(m_root / "tree" / "MEDIA" / "A.DDS", "a");
        // A named pipe: not a file that can be packed (and reading it would never end).
        fs::create_directories(m_root / "bad" / "MEDIA");
        corvid::test::WriteText(m_root / "bad" / "MEDIA" / "A.DDS", "a");
        QCOMPARE(::mkfifo((m_root / "bad" / "MEDIA" / "PIPE").c_str(), 0600), 0);
        // The older archive that a failure must leave alone, wherever its folder exists.
        fs::create_directories(m_root / "old");
        const fs::path old = m_root / target.toStdString();
        const bool hasOld = fs::exists(old.parent_path());
        if (hasOld) {
            corvid::test::WriteText(old, "old data");
            corvid::test::WriteText(old.string() + ".MAN", "old manifest");
        }
        const auto dlg = Open();
        QVERIFY(dlg);
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, folder.isEmpty() ? CString() : C(m_root / folder.toStdString()));
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(m_root / target.toStdString()));

        Scripted prompts;
        prompts.AnswerMessageBox();
        Button(*dlg, IDC_PACK)->click();

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Questions().size(), std::size_t{1});
        const QString shown = Q(prompts.Questions()[0].box.text);
        QVERIFY2(shown.startsWith(message), qPrintable(shown));
        QCOMPARE(prompts.Questions()[0].box.owner, dlg->Native());
        if (hasOld) {
            QCOMPARE(Read(old), std::string("old data"));
            QCOMPARE(Read(old.string() + ".MAN"), std::string("old manifest"));
        }
        QVERIFY(!fs::exists(m_root / "nowhere"));
        fs::remove(m_root / "bad" / "MEDIA" / "PIPE");
    }

    // Pack while an unpack runs: the dialog keeps serving the worker while it waits for the pack,
    // so the unpack gets to its end while the pack is held at its first file; both archives are
    // whole afterwards. (A handler that packed on the dialog's thread would hold the worker at
    // its first call until the pack was over: the gate would time out.)
    void packDuringUnpack()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        RecordingWindow window(*dlg);
        WriteTree(m_root / "tree" / "MEDIA");
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(m_root / "tree" / "MEDIA"));
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(m_root / "arc" / "NEW.PAK"));

        Scripted prompts;
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out()));
        prompts.AnswerMessageBox(IDOK, [&] { window.Note(QStringLiteral("unpack box")); });
        prompts.AnswerMessageBox(IDOK, [&] { window.Note(QStringLiteral("pack box")); });
        bool unpackDisabledAtItsEnd = false;
        window.beforeText = [&](const CString& text) {
            if (text == CString(corvid::text::kUnpackDoneStatus)) {
                OnDialogThread([&] { unpackDisabledAtItsEnd = !Button(*dlg, IDC_UNPACK)->isEnabled(); });
            }
        };
        // Held until the unpack worker has returned (the pack's own thread is the one left).
        PackGate gate([] { return corvid::RunningWorkerThreads() == 1; });

        Button(*dlg, IDC_UNPACK)->click();
        QCOMPARE(corvid::RunningWorkerThreads(), 1);
        Button(*dlg, IDC_PACK)->click(); // returns when the pack is done
        QVERIFY(gate.Arrived());
        QVERIFY(!gate.TimedOut());
        QVERIFY(WaitForWorkers());

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        QCOMPARE(prompts.Questions()[2].box.text, CString(corvid::text::kUnpackFinished));
        QCOMPARE(prompts.Questions()[3].box.text, CString(corvid::text::kPackFinished));
        QCOMPARE(window.What().last(), QStringLiteral("pack box"));
        QVERIFY(window.What().contains(QStringLiteral("status 解包完成！")));
        // The unpack's end under a running pack leaves the Unpack button to the pack's end.
        QVERIFY(unpackDisabledAtItsEnd);
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
        QVERIFY(Button(*dlg, IDC_PACK)->isEnabled());
        // What the unpack said last is what the status shows once the pack is over.
        QCOMPARE(Q(Text(*dlg, IDC_STATUS)), QStringLiteral("解包完成！"));
        QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);

        // The new archive is whole: it unpacks to the tree that was packed.
        prompts.AnswerFile(C(m_root / "arc" / "NEW.PAK")).AnswerFolder(C(m_root / "again")).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(prompts.Questions().back().box.text, CString(corvid::text::kUnpackFinished));
        QCOMPARE(corvid::test::Snapshot(m_root / "again" / "MEDIA"), kArchiveTree);
    }

    // A pack of the tree the running unpack writes (a folder inside its output folder, that
    // folder itself, one that holds it, or any of them reached through a link) is refused before
    // anything is written, naming both; a folder beside it packs as ever. The unpack goes on.
    void packOfTheTreeBeingUnpacked_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the scratch folder
        QTest::addColumn<bool>("refused");
        QTest::newRow("inside the output folder") << QStringLiteral("out/MEDIA") << true;
        QTest::newRow("deeper, with trailing backslashes") << QStringLiteral("out/MEDIA/UI\\\\") << true;
        QTest::newRow("the output folder itself") << QStringLiteral("out") << true;
        QTest::newRow("holding the output folder") << QStringLiteral(".") << true;
        QTest::newRow("through a link to the output folder") << QStringLiteral("link/MEDIA") << true;
        QTest::newRow("spelled with a detour") << QStringLiteral("tree/../out/MEDIA") << true;
        QTest::newRow("beside it") << QStringLiteral("tree/MEDIA") << false;
        QTest::newRow("a name that only starts like it") << QStringLiteral("out2/MEDIA") << false;
    }
    void packOfTheTreeBeingUnpacked()
    {
        QFETCH(QString, folder);
        QFETCH(bool, refused);
        // An earlier unpack's files already in the output folder, a tree beside it, and a folder
        // whose name only starts like the output folder's.
        WriteTree(Out() / "MEDIA");
        WriteTree(m_root / "tree" / "MEDIA");
        WriteTree(m_root / "out2" / "MEDIA");
        fs::create_directory_symlink(Out(), m_root / "link");
        // Outside every folder packed here.
        const corvid::test::TempDir elsewhere;
        const fs::path target = elsewhere.Path() / "NEW.PAK";
        corvid::test::WriteText(target, "old data");
        corvid::test::WriteText(target.string() + ".MAN", "old manifest");
        const auto dlg = Open();
        QVERIFY(dlg);
        const CString folderText = C(m_root) + u"/" + C(folder);
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, folderText);
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(target));

        Scripted prompts;
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out())).AnswerMessageBox().AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        Button(*dlg, IDC_PACK)->click(); // the worker has started and waits for this thread
        QVERIFY(WaitForWorkers());

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        if (refused) {
            // At once, before the worker has got past its first call.
            QCOMPARE(prompts.Questions()[2].box.text,
                     corvid::FormatText(corvid::text::kPackOverlapsUnpack, {C(Out()), folderText}));
            QCOMPARE(prompts.Questions()[2].box.owner, dlg->Native());
            QCOMPARE(prompts.Questions()[3].box.text, CString(corvid::text::kUnpackFinished));
            QCOMPARE(Read(target), std::string("old data"));
            QCOMPARE(Read(target.string() + ".MAN"), std::string("old manifest"));
        } else {
            // The two run side by side and end in either order.
            QStringList boxes{Q(prompts.Questions()[2].box.text), Q(prompts.Questions()[3].box.text)};
            boxes.sort();
            QStringList expected{Q(corvid::text::kPackFinished), Q(corvid::text::kUnpackFinished)};
            expected.sort();
            QCOMPARE(boxes, expected);
            QVERIFY(fs::file_size(target) > 4);
        }
        QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
        QVERIFY(Button(*dlg, IDC_PACK)->isEnabled());

        // Once the unpack is over, the same folder packs (the output folder, which holds nothing
        // but MEDIA, after the question whether to pack that instead: no).
        if (folder == QStringLiteral("out")) prompts.AnswerMessageBox(IDNO);
        prompts.AnswerMessageBox();
        Button(*dlg, IDC_PACK)->click();
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        QCOMPARE(prompts.Questions().back().box.text, CString(corvid::text::kPackFinished));
    }

    // While a pack runs the dialog lives: the pack works on a thread of its own, both command
    // buttons are disabled (a command sent anyway is refused), the status shows files done of the
    // total and the current name, the window paints; afterwards the buttons and the earlier status
    // come back and the message is the one it always was.
    void packKeepsTheDialogAlive()
    {
        const fs::path media = m_root / "tree" / "MEDIA";
        WriteTree(media);
        const auto dlg = Open();
        QVERIFY(dlg);
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(media));
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(m_root / "arc" / "NEW.PAK"));

        std::atomic<bool> release{false};
        PackGate gate([&] { return release.load(); });
        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            const auto letGo = qScopeGuard([&] { release = true; });
            QVERIFY(!Button(*dlg, IDC_UNPACK)->isEnabled());
            QVERIFY(!Button(*dlg, IDC_PACK)->isEnabled());
            QCOMPARE(corvid::RunningWorkerThreads(), 1); // the pack's own thread
            QTRY_VERIFY(gate.Arrived());
            // 4 files in the tree (one of them empty); the walk is ahead of the held compression.
            const QRegularExpression progress(
                QStringLiteral("^打包中：([1-4]) / 4 个文件\r\n正在处理文件：  (A\.DDS|C\.TXT|B\.PNG|图标\.PNG)$"));
            QTRY_VERIFY2(progress.match(Q(Text(*dlg, IDC_STATUS))).hasMatch(), qPrintable(Q(Text(*dlg, IDC_STATUS))));
            QVERIFY(!dlg->Native()->grab().isNull()); // paints on request
            // Commands sent anyway, as a stray Enter or a script could: refused, nothing asked.
            Command(*dlg, IDC_PACK);
            Command(*dlg, IDC_UNPACK);
            checked = true;
        });
        Scripted prompts;
        prompts.AnswerMessageBox();
        Button(*dlg, IDC_PACK)->click();

        QVERIFY(checked);
        QVERIFY(!gate.TimedOut());
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Questions().size(), std::size_t{1});
        QCOMPARE(prompts.Questions()[0].box.text, CString(corvid::text::kPackFinished));
        QCOMPARE(prompts.Questions()[0].box.owner, dlg->Native());
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
        QVERIFY(Button(*dlg, IDC_PACK)->isEnabled());
        QCOMPARE(Text(*dlg, IDC_STATUS), CString(corvid::text::kGreeting));

        prompts.AnswerFile(C(m_root / "arc" / "NEW.PAK")).AnswerFolder(C(Out())).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);
    }

    // Closing the window during a pack: the pack is asked to stop and waited for, the dialog ends
    // once with no box of the pack's (the stop was asked for; there is nothing to read), and the
    // older archive is as it was with nothing of the pack left beside it. Run through the
    // application's own start-up.
    void closingDuringPack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close box") << QStringLiteral("close");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("Enter in an edit") << QStringLiteral("enter");
        QTest::newRow("close box twice, then Esc") << QStringLiteral("again");
        QTest::newRow("close box with an unpack running") << QStringLiteral("unpack");
    }
    void closingDuringPack()
    {
        QFETCH(QString, how);
        WriteTree(m_root / "tree" / "MEDIA");
        // Compressed in several slices: whichever file the close meets, the stop is seen before
        // the pack can end (the pool looks for it before every slice).
        std::string big(4 << 20, '\0');
        std::uint32_t x = 12345;
        for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        corvid::test::WriteText(m_root / "tree" / "MEDIA" / "BIG.DAT", big);
        const fs::path target = m_root / "arc" / "OLD.PAK";
        corvid::test::WriteText(target, "old data");
        corvid::test::WriteText(target.string() + ".MAN", "old manifest");

        const auto close = [&how] {
            auto* dlg = static_cast<CCorvidDlg*>(AfxGetMainWnd());
            if (how == QStringLiteral("esc")) {
                QTest::keyClick(dlg->Native(), Qt::Key_Escape);
            } else if (how == QStringLiteral("enter")) {
                QWidget* edit = dlg->GetDlgItem(IDC_SAVE_PATH)->Native();
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                dlg->Native()->close();
                if (how == QStringLiteral("again")) {
                    dlg->Native()->close();
                    QTest::keyClick(dlg->Native(), Qt::Key_Escape);
                }
            }
        };
        // The close comes while the first file is being compressed, which goes on only once the
        // pack has been asked to stop.
        PackGate gate([] { return g_bStopPack.load(); }, [&] { OnDialogThread(close); });

        Scripted prompts;
        const bool withUnpack = how == QStringLiteral("unpack");
        if (withUnpack) prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out()));
        // The stopped unpack's message, the only one.
        QStringList boxes;
        bool endedEarly = false;
        const auto note = [&] {
            auto* dlg = static_cast<CCorvidDlg*>(AfxGetMainWnd());
            endedEarly = endedEarly || dlg->IsEnded() || !dlg->Native()->isVisible();
        };
        if (withUnpack) prompts.AnswerMessageBox(IDOK, note); // the stopped unpack's
        QTimer::singleShot(0, this, [&] {
            auto* dlg = static_cast<CCorvidDlg*>(AfxGetMainWnd());
            QVERIFY(dlg);
            dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(m_root / "tree" / "MEDIA"));
            dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(target));
            if (withUnpack) Button(*dlg, IDC_UNPACK)->click();
            Button(*dlg, IDC_PACK)->click();
        });
        QCOMPARE(m_app.InitInstance(), FALSE);

        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QVERIFY(gate.Arrived());
        QVERIFY(!gate.TimedOut());
        QVERIFY(!endedEarly);
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        for (const Scripted::Question& question : prompts.Questions()) {
            if (question.kind == Scripted::Kind::MessageBox) boxes << Q(question.box.text);
        }
        QCOMPARE(boxes.size(), withUnpack ? 1 : 0);
        for (const QString& box : boxes) QVERIFY2(!box.contains(Q(corvid::text::kPackFailed)), qPrintable(box));
        QCOMPARE(Read(target), std::string("old data"));
        QCOMPARE(Read(target.string() + ".MAN"), std::string("old manifest"));
        QVERIFY2(TemporaryFiles(m_root).isEmpty(), qPrintable(TemporaryFiles(m_root).join(u'\n')));
        QVERIFY(Free(target));
        if (withUnpack) QVERIFY(Free(Pak()));
    }

    // What the status says after a run through the dialog: "解包完成！" only when everything was
    // written cleanly; otherwise, like the completion message, what went wrong and how often.
    void statusAfterTheRun_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("status");
        QTest::newRow("clean") << QString() << QStringLiteral("解包完成！");
        QTest::newRow("two records that do not inflate")
            << QStringLiteral("garbage") << QStringLiteral("解包结束，但有 2 个条目失败。");
        QTest::newRow("a wrong checksum") << QStringLiteral("checksum") << QStringLiteral("解包完成，但有 1 个警告。");
        QTest::newRow("no manifest") << QStringLiteral("manifest") << QStringLiteral("解包失败，没有写出任何文件。");
    }
    void statusAfterTheRun()
    {
        QFETCH(QString, damage);
        QFETCH(QString, status);
        using namespace corvid::test;
        DataFileBuilder data;
        const std::uint32_t good = data.Add("good");
        const Bytes garbage{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
        Bytes badAdler = Zlib("hello");
        badAdler.back() ^= 0x01;
        const std::uint32_t second = damage == QStringLiteral("checksum")
                                         ? data.AddRaw(5, static_cast<std::uint32_t>(badAdler.size()), badAdler)
                                     : damage == QStringLiteral("garbage") ? data.AddRaw(5, 8, garbage)
                                                                           : data.Add("hello");
        const std::uint32_t third =
            damage == QStringLiteral("garbage") ? data.AddRaw(5, 8, garbage) : data.Add("third");
        const Bytes manifest = ManifestBuilder()
                                   .Folder(u"MEDIA/", 3)
                                   .File(u"GOOD.TXT", good, 4)
                                   .File(u"SECOND.TXT", second, 5)
                                   .File(u"THIRD.TXT", third, 5)
                                   .Data();
        WriteBytes(Pak(), data.Data());
        if (damage != QStringLiteral("manifest")) {
            WriteBytes(Pak().string() + ".MAN", manifest);
        } else {
            fs::remove(Pak().string() + ".MAN");
        }
        const auto dlg = Open();
        QVERIFY(dlg);
        Scripted prompts;
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out())).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(Q(Text(*dlg, IDC_STATUS)), status);
    }

    // Fifty unpack/pack cycles through the dialog: every one completes, and afterwards no file
    // is left open, no temporary file is left behind, nothing is stuck and memory stays level.
    void repeatedUnpackPackCycles()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        QPushButton* unpack = Button(*dlg, IDC_UNPACK);
        const fs::path again = m_root / "arc" / "AGAIN.PAK";
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(Out() / "MEDIA"));
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(again));

        constexpr int kCycles = 50;
        constexpr int kWarmUp = 5; // the toolkit settles its caches in the first few
        int descriptors = 0;
        std::size_t heapInUse = 0;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            if (cycle == kWarmUp) {
                descriptors = OpenDescriptors();
                heapInUse = HeapInUse();
            }
            // Odd cycles unpack the archive the previous cycle packed.
            const fs::path source = cycle % 2 == 0 ? Pak() : again;
            Scripted prompts;
            prompts.AnswerFile(C(source)).AnswerFolder(C(Out())).AnswerMessageBox().AnswerMessageBox();
            unpack->click();
            QVERIFY(!unpack->isEnabled());
            QVERIFY2(WaitForWorkers(), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
            QVERIFY(unpack->isEnabled());
            QCOMPARE(Q(Text(*dlg, IDC_STATUS)), QStringLiteral("解包完成！"));

            Button(*dlg, IDC_PACK)->click();
            QCOMPARE(prompts.Unexpected(), 0);
            QCOMPARE(prompts.Remaining(), std::size_t{0});
            QCOMPARE(prompts.Questions()[2].box.text, CString(corvid::text::kUnpackFinished));
            QCOMPARE(prompts.Questions()[3].box.text, CString(corvid::text::kPackFinished));
        }
        QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QCOMPARE(g_bUnpacking.load(), 0);
        QVERIFY(Free(Pak()) && Free(again));
        QCOMPARE(OpenDescriptors(), descriptors);
        QVERIFY2(TemporaryFiles(m_root).isEmpty(), qPrintable(TemporaryFiles(m_root).join(u'\n')));
        // Each cycle allocates and frees an 8 MiB manifest buffer and buffers for every file;
        // keeping even the 20,000 bytes of A.DDS once per cycle would pass this bound in 45.
        if (heapInUse != 0) {
            const auto grown = static_cast<long long>(HeapInUse()) - static_cast<long long>(heapInUse);
            QVERIFY2(grown < 256 * 1024, qPrintable(QStringLiteral("the heap grew by %1 bytes").arg(grown)));
        }
    }

    // Where a drop lands: a widget of the dialog and a point in it. Controls are named by
    // identifier; the rest by what they are: free space of a group box, a label, the picture.
    std::pair<QWidget*, QPoint> DropPlace(const CCorvidDlg& dlg, const QString& target) const
    {
        const auto pixels = [&](int x, int y) {
            return QPoint(corvid::DialogXToPixels(x, dlg.BaseUnits()), corvid::DialogYToPixels(y, dlg.BaseUnits()));
        };
        const auto middle = [](QWidget* w) { return std::pair<QWidget*, QPoint>(w, w->rect().center()); };
        if (target == QStringLiteral("pack group")) return {dlg.Native(), pixels(142, 130)};  // left of 1006
        if (target == QStringLiteral("unpack group")) return {dlg.Native(), pixels(141, 60)}; // left of 1000
        if (target == QStringLiteral("pack label") || target == QStringLiteral("picture")) {
            const int index = target == QStringLiteral("picture") ? 9 : 4;
            return middle(dlg.Native()->findChild<QWidget*>(corvid::ControlObjectName(-1, index)));
        }
        return middle(dlg.GetDlgItem(target.toInt())->Native());
    }

    QList<QUrl> DroppedUrls(const QString& dropped) const
    {
        QList<QUrl> urls;
        for (const QString& one : dropped.split(u'+')) {
            if (one == QStringLiteral("pak")) urls << FileUrl(Pak());
            if (one == QStringLiteral("manifest")) urls << FileUrl(Pak().string() + ".MAN");
            if (one == QStringLiteral("folder")) urls << FileUrl(m_root / "tree" / "MEDIA");
            if (one == QStringLiteral("text")) urls << FileUrl(m_root / "notes.txt");
            if (one == QStringLiteral("web")) urls << QUrl(QStringLiteral("https://example.com/arc/DATA.PAK"));
        }
        return urls;
    }

    // What a drop does, by what is dropped and where: a .PAK or its manifest anywhere but on
    // edit 1006 unpacks it (the folder browser asked, the file picker not); a folder fills edit
    // 1003 when dropped onto the pack group (its free space, a label, a control in it) and does
    // nothing elsewhere; a file onto edit 1006 fills that; other files and URLs of no local file
    // do nothing, and the latter are refused as the drag enters. Of several, the first counts.
    void drops_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("effect"); // "unpack", "1003", "1006" or "none"
        QTest::newRow("pak onto the status")
            << QStringLiteral("1012") << QStringLiteral("pak") << QStringLiteral("unpack");
        QTest::newRow("pak onto the picture")
            << QStringLiteral("picture") << QStringLiteral("pak") << QStringLiteral("unpack");
        QTest::newRow("manifest onto the unpack button")
            << QStringLiteral("1000") << QStringLiteral("manifest") << QStringLiteral("unpack");
        QTest::newRow("pak onto edit 1003")
            << QStringLiteral("1003") << QStringLiteral("pak") << QStringLiteral("unpack");
        QTest::newRow("pak onto edit 1006")
            << QStringLiteral("1006") << QStringLiteral("pak") << QStringLiteral("1006");
        QTest::newRow("folder onto the pack group")
            << QStringLiteral("pack group") << QStringLiteral("folder") << QStringLiteral("1003");
        QTest::newRow("folder onto the pack group's label")
            << QStringLiteral("pack label") << QStringLiteral("folder") << QStringLiteral("1003");
        QTest::newRow("folder onto the pack button")
            << QStringLiteral("1005") << QStringLiteral("folder") << QStringLiteral("1003");
        QTest::newRow("folder onto edit 1003")
            << QStringLiteral("1003") << QStringLiteral("folder") << QStringLiteral("1003");
        QTest::newRow("folder onto the unpack group")
            << QStringLiteral("unpack group") << QStringLiteral("folder") << QStringLiteral("none");
        QTest::newRow("folder onto the picture")
            << QStringLiteral("picture") << QStringLiteral("folder") << QStringLiteral("none");
        QTest::newRow("file onto edit 1006")
            << QStringLiteral("1006") << QStringLiteral("text") << QStringLiteral("1006");
        QTest::newRow("file onto edit 1003")
            << QStringLiteral("1003") << QStringLiteral("text") << QStringLiteral("none");
        QTest::newRow("file onto the status")
            << QStringLiteral("1012") << QStringLiteral("text") << QStringLiteral("none");
        QTest::newRow("web address onto the status")
            << QStringLiteral("1012") << QStringLiteral("web") << QStringLiteral("none");
        QTest::newRow("web address onto edit 1003")
            << QStringLiteral("1003") << QStringLiteral("web") << QStringLiteral("none");
        QTest::newRow("pak, then a folder")
            << QStringLiteral("1012") << QStringLiteral("pak+folder") << QStringLiteral("unpack");
        QTest::newRow("folder, then a pak")
            << QStringLiteral("pack group") << QStringLiteral("folder+pak") << QStringLiteral("1003");
        QTest::newRow("web address, then a folder")
            << QStringLiteral("1003") << QStringLiteral("web+folder") << QStringLiteral("1003");
    }
    void drops()
    {
        QFETCH(QString, target);
        QFETCH(QString, dropped);
        QFETCH(QString, effect);
        WriteTree(m_root / "tree" / "MEDIA");
        corvid::test::WriteText(m_root / "notes.txt", "x");
        const auto dlg = Open();
        QVERIFY(dlg);
        const CString media = C(m_root / "tree" / "MEDIA");
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, u"/before/OLD.PAK");
        g_strPakPath = u"/earlier/OLD.PAK";

        Scripted prompts;
        if (effect == QStringLiteral("unpack")) prompts.AnswerFolder(C(Out())).AnswerMessageBox();
        const auto [widget, pos] = DropPlace(*dlg, target);
        QVERIFY(widget);
        const bool taken = DropUrls(widget, pos, DroppedUrls(dropped));
        QVERIFY(WaitForWorkers());

        QCOMPARE(taken, dropped != QStringLiteral("web"));
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        if (effect == QStringLiteral("unpack")) {
            QCOMPARE(prompts.Questions().size(), std::size_t{2});
            QCOMPARE(prompts.Questions()[0].kind, Scripted::Kind::Folder); // no file picker first
            QCOMPARE(prompts.Questions()[1].box.text, CString(corvid::text::kUnpackFinished));
            QCOMPARE(g_strPakPath, C(Pak())); // a manifest stands for its data file
            QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);
            QVERIFY(Free(Pak()));
        } else {
            QVERIFY(prompts.Questions().empty());
            QCOMPARE(g_strPakPath, CString(u"/earlier/OLD.PAK"));
            QVERIFY(!fs::exists(Out()));
            const CString expected1003 = effect == QStringLiteral("1003") ? media : CString();
            QCOMPARE(Text(*dlg, IDC_MEDIA_DIR), expected1003);
        }
        const CString expected1006 = effect == QStringLiteral("1006")
                                         ? C(dropped == QStringLiteral("pak") ? Pak() : m_root / "notes.txt")
                                         : CString(u"/before/OLD.PAK");
        QCOMPARE(Text(*dlg, IDC_SAVE_PATH), expected1006);
        QCOMPARE(corvid::RunningWorkerThreads(), 0);
        QVERIFY(Button(*dlg, IDC_UNPACK)->isEnabled());
    }

    // While an unpack is set up (its folder browser leaves the dialog usable) or runs, and while
    // a pack runs, a dropped archive starts nothing; a folder still fills edit 1003 as typing
    // would.
    void dropsWhileBusyStartNothing()
    {
        WriteTree(m_root / "tree" / "MEDIA");
        const auto dlg = Open();
        QVERIFY(dlg);
        QWidget* status = dlg->GetDlgItem(IDC_STATUS)->Native();
        const QPoint middle = status->rect().center();
        const QList<QUrl> pak{FileUrl(Pak())};

        Scripted prompts;
        prompts.AnswerFile(C(Pak()));
        prompts.AnswerFolder(C(Out()), [&] {
            DropUrls(status, middle, pak);
            QCOMPARE(prompts.Questions().size(), std::size_t{2});
        });
        prompts.AnswerMessageBox(IDOK, [&] {
            QVERIFY(!Button(*dlg, IDC_UNPACK)->isEnabled());
            DropUrls(status, middle, pak);
            QCOMPARE(prompts.Questions().size(), std::size_t{3});
            QWidget* edit = dlg->GetDlgItem(IDC_MEDIA_DIR)->Native();
            DropUrls(edit, edit->rect().center(), {FileUrl(m_root / "tree" / "MEDIA")});
        });
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(Text(*dlg, IDC_MEDIA_DIR), C(m_root / "tree" / "MEDIA"));

        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(m_root / "arc" / "NEW.PAK"));
        prompts.AnswerMessageBox(IDOK, [&] {
            QVERIFY(!Button(*dlg, IDC_PACK)->isEnabled());
            DropUrls(status, middle, pak);
            QCOMPARE(prompts.Questions().size(), std::size_t{4});
        });
        Button(*dlg, IDC_PACK)->click();
        QVERIFY(WaitForWorkers());

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
        QCOMPARE(prompts.Questions()[3].box.text, CString(corvid::text::kPackFinished));
        QCOMPARE(corvid::test::Snapshot(Out() / "MEDIA"), kArchiveTree);
        QVERIFY(Free(Pak()));
    }

    // Every picker starts in the folder last used in this run, whichever picker or drop used it:
    // an archive's folder, an output folder, a replacement folder, a target's folder.
    void pickersStartInTheFolderLastUsed()
    {
        const auto dlg = Open();
        QVERIFY(dlg);
        const fs::path media = m_root / "tree" / "MEDIA";
        const fs::path target = m_root / "new" / "NEW.PAK";
        Scripted prompts;
        const auto startOfLast = [&] {
            const Scripted::Question& last = prompts.Questions().back();
            return last.kind == Scripted::Kind::File ? last.file.startFolder : last.folder.startFolder;
        };

        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out())).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(prompts.Questions()[0].file.startFolder, CString()); // nothing used yet
        QCOMPARE(prompts.Questions()[1].folder.startFolder, C(m_root / "arc"));

        prompts.AnswerFolder(C(media));
        Button(*dlg, IDC_BROWSE_DIR)->click();
        QCOMPARE(startOfLast(), C(Out()));
        prompts.AnswerFile(C(target));
        Button(*dlg, IDC_BROWSE_FILE)->click();
        QCOMPARE(startOfLast(), C(media));
        prompts.AnswerFile(std::nullopt); // cancelled: nothing used
        Button(*dlg, IDC_UNPACK)->click();
        QCOMPARE(startOfLast(), C(m_root / "new"));
        prompts.AnswerFolder(std::nullopt);
        Button(*dlg, IDC_BROWSE_DIR)->click();
        QCOMPARE(startOfLast(), C(m_root / "new"));

        // A dropped archive's folder is used too.
        fs::create_directories(m_root / "other");
        fs::copy_file(Pak(), m_root / "other" / "DATA.PAK");
        fs::copy_file(Pak().string() + ".MAN", m_root / "other" / "DATA.PAK.MAN");
        prompts.AnswerFolder(std::nullopt);
        QWidget* status = dlg->GetDlgItem(IDC_STATUS)->Native();
        QVERIFY(DropUrls(status, status->rect().center(), {FileUrl(m_root / "other" / "DATA.PAK")}));
        QCOMPARE(startOfLast(), C(m_root / "other"));

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Remaining(), std::size_t{0});
    }

    // The real pickers open in the start folder asked for, written with either separator; one
    // that is gone is not insisted on.
    void realPickersOpenInTheStartFolder_data()
    {
        QTest::addColumn<bool>("folderBrowser");
        QTest::addColumn<QString>("start"); // below the test's root
        QTest::newRow("file picker") << false << QStringLiteral("start/下一层");
        QTest::newRow("file picker, backslashes") << false << QStringLiteral("start\\下一层");
        QTest::newRow("file picker, gone") << false << QStringLiteral("gone");
        QTest::newRow("folder browser") << true << QStringLiteral("start/下一层");
        QTest::newRow("folder browser, gone") << true << QStringLiteral("gone");
    }
    void realPickersOpenInTheStartFolder()
    {
        QFETCH(bool, folderBrowser);
        QFETCH(QString, start);
        const fs::path existing = m_root / "start" / "下一层";
        fs::create_directories(existing);
        const QString expected = QString::fromStdString(existing.string());
        QString shown;
        QTimer::singleShot(0, this, [&] {
            QFileDialog* picker = nullptr;
            QTRY_VERIFY((picker = VisibleTopLevel<QFileDialog>()) != nullptr);
            shown = picker->directory().absolutePath();
            picker->reject();
        });
        corvid::QtPrompts real;
        const CString startFolder = C(m_root) + u'/' + C(start);
        if (folderBrowser) {
            corvid::FolderDialogRequest request;
            request.startFolder = startFolder;
            QVERIFY(!real.ChooseFolder(request));
        } else {
            corvid::FileDialogRequest request;
            request.startFolder = startFolder;
            QVERIFY(!real.ChooseFile(request));
        }
        QVERIFY(!shown.isEmpty());
        if (start == QStringLiteral("gone")) {
            QVERIFY(!shown.endsWith(QStringLiteral("gone")));
        } else {
            QCOMPARE(shown, expected);
        }
    }

    // After an unpack, an empty edit 1003 names the tree just written (the output folder and the
    // archive's root name as unpacked), so that Pack is one click away; a path the user put there
    // stays, and an archive that could not be read offers nothing.
    void unpackedTreeIsOfferedToPack_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("after"); // below the output folder; "-": as before
        QTest::newRow("MEDIA") << QStringLiteral("MEDIA/") << QString() << true << QStringLiteral("MEDIA");
        QTest::newRow("edit holds a path")
            << QStringLiteral("MEDIA/") << QStringLiteral("/mine") << true << QStringLiteral("-");
        QTest::newRow("root of two levels")
            << QStringLiteral("GAME/资源/") << QString() << true << QStringLiteral("GAME/资源");
        QTest::newRow("root names the output folder") << QStringLiteral("/") << QString() << true << QString();
        QTest::newRow("unusable archive") << QStringLiteral("MEDIA/") << QString() << false << QStringLiteral("-");
    }
    void unpackedTreeIsOfferedToPack()
    {
        QFETCH(QString, root);
        QFETCH(QString, before);
        QFETCH(bool, usable);
        QFETCH(QString, after);
        WriteArchive(Pak(), C(root));
        if (!usable) fs::remove(Pak().string() + ".MAN");
        const auto dlg = Open();
        QVERIFY(dlg);
        dlg->SetDlgItemTextW(IDC_MEDIA_DIR, C(before));

        Scripted prompts;
        prompts.AnswerFile(C(Pak())).AnswerFolder(C(Out())).AnswerMessageBox(IDOK, [&] {
            QCOMPARE(Q(Text(*dlg, IDC_MEDIA_DIR)), before); // not before the unpack is over
        });
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(prompts.Unexpected(), 0);

        if (after == QStringLiteral("-")) {
            QCOMPARE(Q(Text(*dlg, IDC_MEDIA_DIR)), before);
            return;
        }
        const fs::path tree = after.isEmpty() ? Out() : Out() / after.toStdString();
        QCOMPARE(Text(*dlg, IDC_MEDIA_DIR), C(tree));
        // One click away: Pack takes it as it stands.
        dlg->SetDlgItemTextW(IDC_SAVE_PATH, C(m_root / "arc" / "NEW.PAK"));
        prompts.AnswerMessageBox();
        Button(*dlg, IDC_PACK)->click();
        QCOMPARE(prompts.Questions().back().box.text, CString(corvid::text::kPackFinished));
        prompts.AnswerFile(C(m_root / "arc" / "NEW.PAK")).AnswerFolder(C(m_root / "again")).AnswerMessageBox();
        Button(*dlg, IDC_UNPACK)->click();
        QVERIFY(WaitForWorkers());
        QCOMPARE(corvid::test::Snapshot(m_root / "again" / "MEDIA"), kArchiveTree);
    }
};

QTEST_MAIN(CommandTests)
#include "commands_tests.moc"
