// corvid: the dialog program. Its whole life is the application object's start-up.
#include "platform/ui/win_app.h"
#include "res/resources.h"
#include "shell/corvid_app.h"

// The one application object, constructed before main() runs.
CCorvidApp theApp;

int main(int argc, char** argv) { return corvid::RunApplication(argc, argv, corvid::res::Module()); }
