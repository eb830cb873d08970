// The program's resources as data: dialog templates with their initialisation data, icons,
// bitmaps and version information. The resource library (res/) fills one ResourceModule and
// hands it to AfxSetResourceHandle at start-up; nothing here needs a toolkit. Both dialog
// backends read the templates from here.
#pragma once

#include "platform/core/wintypes.h"

#include <span>
#include <string_view>

// Window and control styles, with their Windows values so that templates read as they always
// have. Only the bits the dialog layer acts on are listed.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_CAPTION = 0x00C00000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_THICKFRAME = 0x00040000u;
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD WS_TABSTOP = 0x00010000u;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000u; // same bit as WS_GROUP; top-level only
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u; // same bit as WS_TABSTOP; top-level only
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;

inline constexpr DWORD DS_SETFONT = 0x40u;
inline constexpr DWORD DS_FIXEDSYS = 0x08u;
inline constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

inline constexpr DWORD BS_PUSHBUTTON = 0x0u;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1u;
inline constexpr DWORD BS_GROUPBOX = 0x7u;
inline constexpr DWORD BS_TYPEMASK = 0xFu;

inline constexpr DWORD ES_AUTOHSCROLL = 0x80u;

inline constexpr DWORD SS_LEFT = 0x0u;
inline constexpr DWORD SS_BITMAP = 0xEu;
inline constexpr DWORD SS_TYPEMASK = 0x1Fu;

// Message code of a DLGINIT record that carries a control's properties.
inline constexpr UINT kDlgInitControlProperties = 0x037C;

namespace corvid {

// A control of a dialog template, in template (= tab) order.
struct ControlTemplate {
    int id;                          // -1: no identifier
    std::u16string_view windowClass; // u"Button", u"Edit", u"Static", u"MfcLink"
    std::u16string_view caption;     // for SS_BITMAP statics: unused, see imageId
    int imageId;                     // bitmap resource for SS_BITMAP statics, otherwise 0
    int x, y, cx, cy;                // dialog units
    DWORD style;
    DWORD exStyle;
};

// One record of a dialog's initialisation data (the DLGINIT resource): the properties text
// of one control, UTF-8.
struct DialogInitRecord {
    int controlId;
    UINT message; // kDlgInitControlProperties
    std::string_view data;
};

struct DialogTemplate {
    int id;
    int x, y, cx, cy; // dialog units; cx × cy is the client area
    DWORD style;
    DWORD exStyle;
    std::u16string_view caption;
    std::u16string_view fontName;
    int pointSize;
    std::span<const ControlTemplate> controls;
    std::span<const DialogInitRecord> initData;
};

// An image resource as one or more files of the program's Qt resources (one per size). The
// Windows build reads its icon and bitmap from the executable's own resources (res/corvid.rc.in)
// instead, under the same identifiers.
struct ImageResource {
    int id;
    std::span<const std::string_view> files;
};

struct VersionInfo {
    std::string_view fileVersion; // "1.0.0.2"
    std::string_view productVersion;
    std::u16string_view fileDescription;
    std::u16string_view internalName;
    std::u16string_view originalFilename;
    std::u16string_view companyName;
    std::u16string_view legalCopyright;
    std::u16string_view productName;
};

struct ResourceModule {
    std::span<const DialogTemplate> dialogs;
    std::span<const ImageResource> icons;
    std::span<const ImageResource> bitmaps;
    VersionInfo version;

    const DialogTemplate* FindDialog(int id) const;
    const ImageResource* FindIcon(int id) const;
    const ImageResource* FindBitmap(int id) const;
};

} // namespace corvid

using HINSTANCE = const corvid::ResourceModule*;

// The module whose resources dialogs, icons and bitmaps come from. Null until set.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
