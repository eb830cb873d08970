// The application object and the start of a dialog program on Qt.
#include "platform/ui/win_app.h"

#include "platform/qt/qstring_conversion.h"

#include "platform/core/thread.h"
#include "platform/core/window.h"
#include "platform/ui/dialog.h"
#include "platform/qt/prompts.h"
#include "platform/ui/wnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using corvid::ToCString;
using corvid::ToQString;

namespace {

// Holds the current application object, starts a dialog program on Qt and saves pictures of
// dialogs from the command line. Constructing a CWinApp stores its address here, where AfxGetApp,
// and through it AfxGetMainWnd and AfxGetAppName, find it. RunApplication creates the
// QApplication, has InitDialogPlatform prepare names, style, translation and the message-box sink,
// and then runs the CWinApp. Dialog screenshots use the same preparation but drive the dialog
// themselves. WaitServingEvents holds up its caller while a local loop keeps events moving.
std::atomic<CWinApp*> g_app{nullptr};

// The executable's file name without its extension.
QString ExecutableName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

} // namespace

CWinApp::CWinApp(const char16_t* appName) : m_appName(appName ? appName : u"") { g_app.store(this); }

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    // Clears the pointer only while it still names this object, so a CWinApp constructed later
    // stays registered. The exchange writes to its first argument on failure, hence the local copy
    // of this.
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run()
{
    // The event loop's status goes no further: the program's result is what ExitInstance returns.
    const int status = QApplication::exec();
    (void)status;
    return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const CString& key)
{
    m_registryKey = key;
    QCoreApplication::setOrganizationName(ToQString(key));
}

CWinApp* AfxGetApp() { return g_app.load(); }

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

CString AfxGetAppName()
{
    // Without an application object, or with an unnamed one, the executable's name stands in, cut
    // at its last dot: "tool.v2.exe" gives "tool.v2".
    if (CWinApp* app = AfxGetApp(); app && !app->GetAppName().IsEmpty()) return app->GetAppName();
    return ToCString(ExecutableName());
}

void AfxEnableControlContainer() {}

bool corvid::InitDialogPlatform(QApplication& app, HINSTANCE resources)
{
    AfxSetResourceHandle(resources);

    // Must come before setApplicationName below, which reads the name back through AfxGetAppName.
    // A name the program chose itself is kept.
    if (CWinApp* winApp = AfxGetApp(); winApp && winApp->GetAppName().IsEmpty()) {
        winApp->SetAppName(ToCString(ExecutableName()));
    }
    QCoreApplication::setApplicationName(ToQString(AfxGetAppName()));
    if (resources && !resources->version.fileVersion.empty()) {
        const std::string_view version = resources->version.fileVersion;
        QCoreApplication::setApplicationVersion(
            QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())));
    }

    // The standard buttons of the toolkit's own dialogs read "确定", "取消", … like the tool.
    auto* translator = new QTranslator(&app);
    // A failed load is not fatal: the toolkit's buttons keep their untranslated text, and the
    // result is returned so that the caller can tell.
    const bool translated = translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                                             QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (translated) {
        // Installing does not pass ownership; the translator lives as long as app, its parent.
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }

    // The tool's controls draw in the classic style, without visual themes.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(classic);

    // The first DialogMessageBoxSink call ties the sink to the calling thread, so this function
    // has to run on the dialog's thread.
    SetMessageBoxSink(DialogMessageBoxSink());
    return translated;
}

int corvid::RunApplication(int& argc, char** argv, HINSTANCE resources)
{
    int status = 0;
    {
        QApplication app(argc, argv);
        InitDialogPlatform(app, resources);
        CWinApp* winApp = AfxGetApp();
        // A false InitInstance skips the event loop but still goes through ExitInstance, whose
        // value becomes the status. Without a CWinApp the status stays 0.
        if (winApp) status = winApp->InitInstance() ? winApp->Run() : winApp->ExitInstance();
        // Boxes raised after this point (a worker still ending) can only go to stderr.
        SetMessageBoxSink(nullptr);
    }
    return status;
}

void corvid::WaitForWorkerThreadsServingEvents()
{
    WaitServingEvents([] { return corvid::RunningWorkerThreads() == 0; });
}

void corvid::WaitServingEvents(const std::function<bool()>& finished, std::chrono::milliseconds interval)
{
    // A condition that already holds returns at once, without waiting out a first interval.
    if (finished()) return;
    QEventLoop loop;
    QTimer poll;
    // The condition is tested on the calling thread at each tick, so its change is noticed up to
    // one interval late. That thread needs Qt's event handling for the timer to fire.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &finished] {
        if (finished()) loop.quit();
    });
    poll.start(interval);
    loop.exec();
}

namespace {

// `--press ID [--set ID TEXT]... [--after MS] OUT.png`: see RunScreenshotTool.
int GrabWhilePressed(int argc, char** argv, HINSTANCE resources,
                     const std::function<std::unique_ptr<CDialogEx>()>& makeDialog, QApplication& app)
{
    int pressed = 0;
    int afterMs = 3000;
    std::vector<std::pair<int, QString>> texts;
    // The bound keeps the last argument, the output name, out of the options: for "--press 5
    // out.png" argc is 4, so i = 1 is read and i = 3 ends the loop.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == QStringLiteral("--press")) {
            pressed = std::atoi(argv[i + 1]);
        } else if (option == QStringLiteral("--after")) {
            afterMs = std::atoi(argv[i + 1]);
        } else if (option == QStringLiteral("--set") && i + 2 < argc - 1) {
            // This option takes three arguments, so i moves one further here. The check above
            // makes sure the text is not the output name: in "--set 7 abc out.png" argc is 5 and 3
            // < 4 holds.
            texts.emplace_back(std::atoi(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
            ++i;
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);

    corvid::InitDialogPlatform(app, resources);
    const std::unique_ptr<CDialogEx> dialog = makeDialog();
    if (!dialog || !dialog->Create()) {
        std::fprintf(stderr, "%s: the dialog template is missing\n", argv[0]);
        return 1;
    }
    // Filled in before the press, so the button's handler finds the texts in place.
    for (const auto& [id, text] : texts) dialog->SetDlgItemTextW(id, corvid::ToCString(text));

    // The window as the display holds it, its frame included where a window manager draws one.
    const auto grab = [&dialog] {
        QWidget* window = dialog->Native();
        QScreen* screen = window ? window->screen() : nullptr;
        // The null picture returned here is caught before saving and ends the run with 1.
        if (!screen) return QPixmap();
        const QRect frame = window->frameGeometry();
        return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    };
    QPixmap picture;
    bool repainted = false;
    // If the dialog ends before this fires, picture stays null and no file is written.
    QTimer::singleShot(afterMs, &app, [&] {
        picture = grab();
        // A second look a second later: a window that paints shows its progress moving on.
        QTimer::singleShot(1000, &app, [&] {
            repainted = grab().toImage() != picture.toImage();
            // Cancelling ends the dialog, which is what the polling loop below waits for.
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
    });
    // A message box raised by the press would wait for a user who is not there. This timer also
    // fires inside the box's own event loop, prints the text and closes the box, so the run can go
    // on.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &app, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
            box->done(QMessageBox::Ok);
        }
    });
    answer.start(200);
    // Zero delay puts the press inside loop.exec(), after the timers have been set up. Sent
    // directly from here, a handler that blocks would hold up the start of the polling below.
    QTimer::singleShot(
        0, &app, [&] { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(pressed), BN_CLICKED), 0); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (dialog->IsEnded()) loop.quit();
    });
    poll.start(50);
    loop.exec();
    dialog->DestroyWindow();

    std::fprintf(stderr, "the window %s between the two looks\n", repainted ? "changed" : "did not change");
    if (picture.isNull() || !picture.save(out, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[argc - 1]);
        return 1;
    }
    return 0;
}

} // namespace

int corvid::RunScreenshotTool(int argc, char** argv, HINSTANCE resources,
                              const std::function<std::unique_ptr<CDialogEx>()>& makeDialog)
{
    QApplication app(argc, argv);
    // Four arguments are the least: program, option, value and output. The line must begin with
    // --press or --set; one that begins with --after ends at the usage text.
    if (argc >= 4 && (std::strcmp(argv[1], "--press") == 0 || std::strcmp(argv[1], "--set") == 0)) {
        return GrabWhilePressed(argc, argv, resources, makeDialog, app);
    }
    const bool wholeScreen = argc == 3 && std::strcmp(argv[1], "--screen") == 0;
    if (argc != 2 && !wholeScreen) {
        std::fprintf(stderr, "usage: %s [--screen] OUT.png\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);

    QPixmap picture;
    if (wholeScreen) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            std::fprintf(stderr, "%s: no screen\n", argv[0]);
            return 1;
        }
        // Takes the screen as it stands, so no dialog is made and the platform set-up is not
        // needed.
        picture = screen->grabWindow(0);
    } else {
        InitDialogPlatform(app, resources);
        const std::unique_ptr<CDialogEx> dialog = makeDialog();
        if (!dialog || !dialog->Create()) {
            std::fprintf(stderr, "%s: the dialog template is missing\n", argv[0]);
            return 1;
        }
        // No event loop runs on this path, so events still pending from Create are handled here
        // before the picture is taken.
        QApplication::processEvents();
        // Draws the widget itself, so the window frame and anything lying over it stay out, unlike
        // the screen grab used with --press.
        picture = dialog->Native()->grab();
        dialog->DestroyWindow();
    }
    if (picture.isNull() || !picture.save(out, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[argc - 1]);
        return 1;
    }
    return 0;
}
