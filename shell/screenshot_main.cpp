// corvid_screenshot: pictures of the dialog for the README and for checking it by eye.
//   corvid_screenshot OUT.png           the main dialog as it opens, rendered by itself
//   corvid_screenshot --screen OUT.png  the whole screen of the display it runs on (to see a
//                                       running `corvid` where the window system put it)
#include "platform/ui/win_app.h"
#include "res/resources.h"
#include "shell/corvid_dlg.h"

int main(int argc, char** argv)
{
    return corvid::RunScreenshotTool(argc, argv, corvid::res::Module(), [] { return std::make_unique<CCorvidDlg>(); });
}
