// The dialog layer's CWinApp and the start of a dialog program, as the shell includes them: the Win32 implementation
// on Windows, the Qt one elsewhere. Both offer the same names and behaviour.
#pragma once

#if defined(_WIN32)
#include "platform/win32/win_app.h"
#else
#include "platform/qt/win_app.h"
#endif
