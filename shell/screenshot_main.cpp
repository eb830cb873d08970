// corvid_screenshot: pictures of the dialog for the README and for checking it by eye.
//   corvid_screenshot OUT.png           the main dialog as it opens, rendered by itself
//   corvid_screenshot --screen OUT.png  the whole screen of the display it runs on (to see a
//                                       running `corvid` where the window system put it)
#include "platform/qt/win_app.h"
#include "res/resources.h"
#include "shell/corvid_dlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool wholeScreen = argc == 3 && std::strcmp(argv[1], "--screen") == 0;
    if (argc != 2 && !wholeScreen) {
        std::fprintf(stderr, "usage: corvid_screenshot [--screen] OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);

    QPixmap picture;
    if (wholeScreen) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            std::fprintf(stderr, "corvid_screenshot: no screen\n");
            return 1;
        }
        picture = screen->grabWindow(0);
    } else {
        corvid::InitDialogPlatform(app, corvid::res::Module());
        CCorvidDlg dlg;
        if (!dlg.Create()) {
            std::fprintf(stderr, "corvid_screenshot: the dialog template is missing\n");
            return 1;
        }
        QApplication::processEvents();
        picture = dlg.Widget()->grab();
        dlg.DestroyWindow();
    }
    if (picture.isNull() || !picture.save(out, "PNG")) {
        std::fprintf(stderr, "corvid_screenshot: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    return 0;
}
