// What the system hands out for an open file or folder: a descriptor on POSIX, a HANDLE on
// Windows. Only the platform layer looks inside.
#pragma once

#ifdef _WIN32
using NativeHandle = void*; // a HANDLE; null for none (never INVALID_HANDLE_VALUE)
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int; // a file descriptor
inline constexpr NativeHandle kNoHandle = -1;
#endif
