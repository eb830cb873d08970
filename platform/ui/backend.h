// The handle types the dialog layer's classes hold, one set per backend: Qt's objects on Linux,
// the system's opaque handles on Windows (behind platform/win32/native.h). The classes
// themselves are declared once, in this folder, over these names.
#pragma once

#if defined(_WIN32)

#include "platform/win32/native.h"

namespace corvid {
namespace win32 {
class DialogSink;
} // namespace win32

namespace ui {
using NativeWindow = win32::NativeWindow; // the system window (HWND)
using NativeIcon = win32::NativeIcon;     // a shared system icon, never destroyed by its users
using NativeDc = win32::NativeDc;         // a device context while a window paints
using DialogSink = win32::DialogSink;     // what other threads reach a dialog through
} // namespace ui
} // namespace corvid

#else

class QEventLoop;
class QIcon;
class QPainter;
class QPoint;
class QWidget;

namespace corvid {
class DialogSink;
class DialogWindow;

namespace ui {
using NativeWindow = QWidget*;   // the widget behind a window or control
using NativeIcon = const QIcon*; // owned by the resource layer, alive as long as the process
using NativeDc = QPainter*;      // the painter while a window paints
using DialogSink = corvid::DialogSink;
} // namespace ui

// The dialog base units of a font: horizontal = average width of "A–Z a–z", rounded as the
// dialog manager rounds it; vertical = the font's line height. (On Windows the system's dialog
// manager keeps them.)
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};
} // namespace corvid

#endif
