// Figures as corvidpak shows them to people: sizes in KiB, MiB and GiB, counts with thousands
// separators, durations on a clock face.
#pragma once

#include <cstdint>
#include <string>

namespace corvid::cli {

// "512 B", "3.4 KiB", "580.0 MiB", "1.2 GiB": whole bytes below 1 KiB, otherwise the largest
// unit (up to TiB) that leaves at least 1, with one decimal, rounded to the nearest.
std::string HumanSize(std::uint64_t bytes);

// "243.1/580.0 MiB": both in the unit HumanSize picks for `total`.
std::string HumanSizeOf(std::uint64_t done, std::uint64_t total);

// "5,317": decimal digits in groups of three.
std::string GroupedCount(std::uint64_t n);

// `one` when `n` is 1, `many` otherwise: English counts one file in the singular ("1 file"),
// Chinese says both alike.
inline const char16_t* ByCount(std::uint64_t n, const char16_t* one, const char16_t* many)
{
    return n == 1 ? one : many;
}

// "0:05", "12:34", "1:02:03": minutes and seconds, hours when there are any.
std::string ClockText(std::uint64_t seconds);

} // namespace corvid::cli
