// Resource and control identifiers of the main dialog, and the private window messages.
#pragma once

#include "platform/core/wintypes.h"

inline constexpr int IDD_MAIN_DIALOG = 102;
inline constexpr int IDI_APP_ICON = 128;
inline constexpr int IDB_SIDE_PICTURE = 129;

inline constexpr int IDC_UNPACK = 1000;
inline constexpr int IDC_MEDIA_DIR = 1003;
inline constexpr int IDC_BROWSE_DIR = 1004;
inline constexpr int IDC_PACK = 1005;
inline constexpr int IDC_SAVE_PATH = 1006;
inline constexpr int IDC_BROWSE_FILE = 1007;
inline constexpr int IDC_LINK_SITE = 1009;
inline constexpr int IDC_LINK_FORUM = 1010;
inline constexpr int IDC_LINK_BOARD = 1011;
inline constexpr int IDC_STATUS = 1012;

inline constexpr int ID_HELP = 57670;

// Sent by the unpack worker after each change of g_bUnpacking; both parameters 0.
inline constexpr UINT WM_UNPACK_STATE = 0x1800;
