// The handful of Windows scalar types and constants that the tool's procedures are written in.
#pragma once

#include <cstdint>

// On Windows the same types as <windows.h> gives them, so that a file of the platform layer may
// include both; the constants below stand aside where its macros came first.
using BOOL = int;
using UINT = unsigned int;
#ifdef _WIN32
using DWORD = unsigned long;
#else
using DWORD = std::uint32_t;
#endif
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

#ifndef TRUE
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
#endif

#ifndef INVALID_FILE_ATTRIBUTES
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;
#endif

#ifndef ERROR_SUCCESS
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_ALREADY_EXISTS = 183;
#endif

#ifndef MB_OK
inline constexpr UINT MB_OK = 0x0u;
inline constexpr UINT MB_OKCANCEL = 0x1u;
inline constexpr UINT MB_YESNOCANCEL = 0x3u;
inline constexpr UINT MB_YESNO = 0x4u;
inline constexpr UINT MB_TYPEMASK = 0xFu;
inline constexpr UINT MB_ICONHAND = 0x10u;
inline constexpr UINT MB_ICONQUESTION = 0x20u;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30u;
inline constexpr UINT MB_ICONASTERISK = 0x40u;
inline constexpr UINT MB_ICONMASK = 0xF0u;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
#endif
