// A dialog template of the program's resources (platform/ui/resource_module.h) as the Windows
// dialog manager reads it: the words of an extended template (DLGTEMPLATEEX and one
// DLGITEMTEMPLATEEX per control), built in memory for DialogBoxIndirectParamW by the Win32
// backend; and where on a template dropped files land. Plain data, built on every platform.
#pragma once

#include "platform/ui/resource_module.h"

#include <cstdint>
#include <vector>

namespace corvid {

// The window class a control of the template is created as: the predefined classes by their
// atoms, the hyperlink buttons ("MfcLink") as SysLink controls.
inline constexpr char16_t kLinkWindowClass[] = u"SysLink";

// The template's words, little-endian as in a resource: the header with the caption and the
// font, then each control, DWORD-aligned, with its class, caption (or, for an SS_BITMAP static,
// the bitmap's ordinal) and no creation data. A hyperlink's caption becomes "<a>caption</a>".
std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& dialog);

// The control a drop at `x`, `y` (dialog units) lands on: the control with an identifier there;
// on a group box's free space, caption or a label inside it, the first control with an
// identifier that the group box frames; elsewhere 0.
int DropTargetAt(const DialogTemplate& dialog, int x, int y);

} // namespace corvid
