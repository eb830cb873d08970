// Building the in-memory extended dialog template. Layout of DLGTEMPLATEEX and
// DLGITEMTEMPLATEEX: WORD fields as they come, DWORDs as two words low first, strings as
// terminated UTF-16, "sz_Or_Ord" fields as 0xFFFF followed by an ordinal when not a string.
#include "platform/ui/dialog_template.h"

#include <string>
#include <string_view>

namespace corvid {
namespace {

constexpr std::uint16_t kOrdinal = 0xFFFF;
constexpr std::uint16_t kButtonAtom = 0x0080;
constexpr std::uint16_t kEditAtom = 0x0081;
constexpr std::uint16_t kStaticAtom = 0x0082;
constexpr std::uint8_t kDefaultCharset = 1; // DEFAULT_CHARSET

void PutWord(std::vector<std::uint16_t>& out, std::uint16_t value) { out.push_back(value); }

void PutDword(std::vector<std::uint16_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
    out.push_back(static_cast<std::uint16_t>(value >> 16));
}

void PutShort(std::vector<std::uint16_t>& out, int value) { out.push_back(static_cast<std::uint16_t>(value)); }

void PutString(std::vector<std::uint16_t>& out, std::u16string_view text)
{
    for (const char16_t unit : text) out.push_back(static_cast<std::uint16_t>(unit));
    out.push_back(0);
}

// Each control starts on a DWORD boundary of the template (which itself starts on one).
void AlignToDword(std::vector<std::uint16_t>& out)
{
    if (out.size() % 2 != 0) out.push_back(0);
}

void PutClass(std::vector<std::uint16_t>& out, std::u16string_view windowClass)
{
    std::uint16_t atom = 0;
    if (windowClass == u"Button") atom = kButtonAtom;
    if (windowClass == u"Edit") atom = kEditAtom;
    if (windowClass == u"Static") atom = kStaticAtom;
    if (atom != 0) {
        PutWord(out, kOrdinal);
        PutWord(out, atom);
    } else if (windowClass == u"MfcLink") {
        PutString(out, kLinkWindowClass);
    } else {
        PutString(out, windowClass);
    }
}

void PutControl(std::vector<std::uint16_t>& out, const ControlTemplate& control)
{
    AlignToDword(out);
    PutDword(out, 0); // help id
    PutDword(out, control.exStyle);
    PutDword(out, control.style);
    PutShort(out, control.x);
    PutShort(out, control.y);
    PutShort(out, control.cx);
    PutShort(out, control.cy);
    PutDword(out, static_cast<std::uint32_t>(control.id)); // -1: 0xFFFFFFFF, no identifier
    PutClass(out, control.windowClass);
    if (control.windowClass == u"Static" && (control.style & SS_TYPEMASK) == SS_BITMAP) {
        // The picture control loads the bitmap by its ordinal from the module it was created for.
        PutWord(out, kOrdinal);
        PutWord(out, static_cast<std::uint16_t>(control.imageId));
    } else if (control.windowClass == u"MfcLink") {
        // Shown as a link from the start; the address comes with the initialisation data.
        std::u16string markup = u"<a>";
        markup.append(control.caption);
        markup.append(u"</a>");
        PutString(out, markup);
    } else {
        PutString(out, control.caption);
    }
    PutWord(out, 0); // no creation data
}

bool IsGroupBox(const ControlTemplate& control)
{
    return control.windowClass == u"Button" && (control.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool Contains(const ControlTemplate& control, int x, int y)
{
    return x >= control.x && x < control.x + control.cx && y >= control.y && y < control.y + control.cy;
}

bool Frames(const ControlTemplate& group, const ControlTemplate& control)
{
    return control.x >= group.x && control.y >= group.y && control.x + control.cx <= group.x + group.cx &&
           control.y + control.cy <= group.y + group.cy;
}

} // namespace

std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& dialog)
{
    std::vector<std::uint16_t> out;
    PutWord(out, 1);        // dlgVer
    PutWord(out, kOrdinal); // signature: an extended template
    PutDword(out, 0);       // help id
    PutDword(out, dialog.exStyle);
    PutDword(out, dialog.style);
    PutWord(out, static_cast<std::uint16_t>(dialog.controls.size()));
    PutShort(out, dialog.x);
    PutShort(out, dialog.y);
    PutShort(out, dialog.cx);
    PutShort(out, dialog.cy);
    PutWord(out, 0); // no menu
    PutWord(out, 0); // the dialog class
    PutString(out, dialog.caption);
    if (dialog.style & DS_SETFONT) {
        PutWord(out, static_cast<std::uint16_t>(dialog.pointSize));
        PutWord(out, 0); // weight: the font's own
        // italic (low byte), character set (high byte)
        PutWord(out, static_cast<std::uint16_t>(kDefaultCharset << 8));
        PutString(out, dialog.fontName);
    }
    for (const ControlTemplate& control : dialog.controls) PutControl(out, control);
    return out;
}

int DropTargetAt(const DialogTemplate& dialog, int x, int y)
{
    for (const ControlTemplate& control : dialog.controls) {
        if (control.id >= 0 && !IsGroupBox(control) && Contains(control, x, y)) return control.id;
    }
    for (const ControlTemplate& group : dialog.controls) {
        if (!IsGroupBox(group) || !Contains(group, x, y)) continue;
        for (const ControlTemplate& control : dialog.controls) {
            if (control.id >= 0 && !IsGroupBox(control) && Frames(group, control)) return control.id;
        }
    }
    return 0;
}

} // namespace corvid
