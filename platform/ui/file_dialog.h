// The dialog layer's the file picker (CFileDialog) and the shell's folder browser, as the shell includes them: the Win32 implementation
// on Windows, the Qt one elsewhere. Both offer the same names and behaviour.
#pragma once

#if defined(_WIN32)
#include "platform/win32/file_dialog.h"
#else
#include "platform/qt/file_dialog.h"
#endif
