// The application object and the start of a dialog program on Qt.
#include "platform/qt/win_app.h"

#include "platform/qt/qstring_conversion.h"

#include "platform/core/thread.h"
#include "platform/core/window.h"
#include "platform/qt/dialog.h"
#include "platform/qt/prompts.h"
#include "platform/qt/wnd.h"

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
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstring>

using corvid::ToCString;
using corvid::ToQString;

namespace {

std::atomic<CWinApp*> g_app{nullptr};

// The executable's file name without its extension.
QString ExecutableName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

} // namespace

CWinApp::CWinApp(const char16_t* appName) : m_appName(appName ? appName : u"") { g_app.store(this); }

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run()
{
    const int status = QApplication::exec();
    (void)status;
    return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const CString& key) { QCoreApplication::setOrganizationName(ToQString(key)); }

CWinApp* AfxGetApp() { return g_app.load(); }

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

CString AfxGetAppName()
{
    if (CWinApp* app = AfxGetApp(); app && !app->GetAppName().IsEmpty()) return app->GetAppName();
    return ToCString(ExecutableName());
}

void AfxEnableControlContainer() {}

bool corvid::InitDialogPlatform(QApplication& app, HINSTANCE resources)
{
    AfxSetResourceHandle(resources);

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
    const bool translated = translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                                             QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (translated) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }

    // The tool's controls draw in the classic style, without visual themes.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(classic);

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
    if (finished()) return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &finished] {
        if (finished()) loop.quit();
    });
    poll.start(interval);
    loop.exec();
}

int corvid::RunScreenshotTool(int argc, char** argv, HINSTANCE resources,
                              const std::function<std::unique_ptr<CDialogEx>()>& makeDialog)
{
    QApplication app(argc, argv);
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
        picture = screen->grabWindow(0);
    } else {
        InitDialogPlatform(app, resources);
        const std::unique_ptr<CDialogEx> dialog = makeDialog();
        if (!dialog || !dialog->Create()) {
            std::fprintf(stderr, "%s: the dialog template is missing\n", argv[0]);
            return 1;
        }
        QApplication::processEvents();
        picture = dialog->Widget()->grab();
        dialog->DestroyWindow();
    }
    if (picture.isNull() || !picture.save(out, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[argc - 1]);
        return 1;
    }
    return 0;
}
