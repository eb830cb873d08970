// The dialog layer's CDialogEx and the windows it is made of, as the shell includes them: the Win32 implementation
// on Windows, the Qt one elsewhere. Both offer the same names and behaviour.
#pragma once

#if defined(_WIN32)
#include "platform/win32/dialog.h"
#else
#include "platform/qt/dialog.h"
#endif
