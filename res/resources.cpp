// Dialog template 102 as data: every control at its place in dialog units, in tab order, with
// its caption and styles; the hyperlink properties (DLGINIT 102); the icon and bitmap files
// rendered from res/art at build time; the version information.
#include "res/resources.h"

#include "res/resource.h"
#include "res/strings.h"

#include <array>
#include <string_view>

namespace corvid::res {
namespace {

using namespace std::string_view_literals;
namespace t = corvid::text;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Controls in template order, which is also the tab order.
constexpr std::array<ControlTemplate, 15> kMainControls{{
    {IDC_UNPACK, u"Button", t::kUnpackButton, 0, 149, 22, 52, 48, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    {-1, u"Button", t::kPackGroup, 0, 139, 86, 283, 79, kChild | BS_GROUPBOX, 0},
    {IDC_MEDIA_DIR, u"Edit", u"", 0, 146, 105, 169, 15, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
    {IDC_BROWSE_DIR, u"Button", t::kBrowseFolderButton, 0, 321, 104, 39, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    {-1, u"Static", t::kMediaDirLabel, 0, 191, 92, 110, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {IDC_PACK, u"Button", t::kPackButton, 0, 365, 104, 50, 47, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    {IDC_SAVE_PATH, u"Edit", u"", 0, 147, 139, 168, 15, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
    {-1, u"Static", t::kSaveToLabel, 0, 147, 124, 22, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {IDC_BROWSE_FILE, u"Button", t::kBrowseFileButton, 0, 321, 139, 32, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    {-1, u"Static", u"", IDB_SIDE_PICTURE, 10, 11, 120, 171, kChild | SS_BITMAP, 0},
    {-1, u"Button", t::kUnpackGroup, 0, 139, 7, 282, 75, kChild | BS_GROUPBOX, 0},
    {IDC_STATUS, u"Static", u"", 0, 222, 22, 188, 50, kChild | SS_LEFT | WS_GROUP, 0},
    {IDC_LINK_SITE, u"MfcLink", t::kLinkSite, 0, 146, 169, 38, 14, kChild | WS_TABSTOP, 0},
    {IDC_LINK_FORUM, u"MfcLink", t::kLinkForum, 0, 241, 169, 38, 14, kChild | WS_TABSTOP, 0},
    {IDC_LINK_BOARD, u"MfcLink", t::kLinkBoard, 0, 328, 169, 94, 14, kChild | WS_TABSTOP, 0},
}};

// The hyperlink controls' properties (DLGINIT 102), one record per control, UTF-8.
constexpr std::array<DialogInitRecord, 3> kMainInitData{{
    {IDC_LINK_SITE, kDlgInitControlProperties,
     "<MFCLink_Url>https://corvid.example.org/</MFCLink_Url><MFCLink_UrlPrefix /><MFCLink_Tooltip />"
     "<MFCLink_FullTextTooltip>FALSE</MFCLink_FullTextTooltip>"sv},
    {IDC_LINK_FORUM, kDlgInitControlProperties,
     "<MFCLink_Url>https://corvid.example.org/forum/</MFCLink_Url><MFCLink_UrlPrefix /><MFCLink_Tooltip />"
     "<MFCLink_FullTextTooltip>FALSE</MFCLink_FullTextTooltip>"sv},
    {IDC_LINK_BOARD, kDlgInitControlProperties,
     "<MFCLink_Url>https://corvid.example.org/forum/pak-mods/</MFCLink_Url><MFCLink_UrlPrefix />"
     "<MFCLink_Tooltip /><MFCLink_FullTextTooltip>FALSE</MFCLink_FullTextTooltip>"sv},
}};

constexpr std::array<DialogTemplate, 1> kDialogs{{
    {IDD_MAIN_DIALOG, 0, 0, 438, 190,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_SHELLFONT, WS_EX_APPWINDOW,
     t::kDialogCaption, u"MS Shell Dlg", 9, kMainControls, kMainInitData},
}};

// Rendered by corvid_art (res/art/draw_corvid.cpp) into the program's Qt resources (Linux; the
// Windows build links them as resources of the executable).
constexpr std::array kIconFiles{
    ":/corvid/icons/corvid_16.png"sv,  ":/corvid/icons/corvid_22.png"sv,  ":/corvid/icons/corvid_24.png"sv,
    ":/corvid/icons/corvid_32.png"sv,  ":/corvid/icons/corvid_48.png"sv,  ":/corvid/icons/corvid_64.png"sv,
    ":/corvid/icons/corvid_128.png"sv, ":/corvid/icons/corvid_256.png"sv,
};
constexpr std::array kSidePictureFiles{":/corvid/side_picture.png"sv};

constexpr std::array<ImageResource, 1> kIcons{{{IDI_APP_ICON, kIconFiles}}};
constexpr std::array<ImageResource, 1> kBitmaps{{{IDB_SIDE_PICTURE, kSidePictureFiles}}};

constexpr ResourceModule kModule{
    kDialogs,
    kIcons,
    kBitmaps,
    VersionInfo{CORVID_VERSION, CORVID_VERSION, u"Corvid", u"corvid", u"corvid", t::kCompanyName, t::kLegalCopyright,
                t::kProductName},
};

} // namespace

HINSTANCE Module() { return &kModule; }

} // namespace corvid::res
