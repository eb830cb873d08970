// CCorvidApp: the application object. Its start-up runs the main dialog and ends the program.
#pragma once

#include "platform/ui/win_app.h"

class CCorvidApp : public CWinApp {
public:
    CCorvidApp();
    ~CCorvidApp() override = default;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CCorvidApp theApp;
