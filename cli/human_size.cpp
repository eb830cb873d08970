// HumanSize, GroupedCount, ClockText.
#include "cli/human_size.h"

#include <cstdio>

namespace corvid::cli {

namespace {

constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
// Index of the last entry in kUnits, and the two must change together: UnitFor stops here, so
// larger sizes stay in TiB with a growing number ("2048.0 TiB").
constexpr int kLastUnit = 4;

// The unit for `bytes`: the largest whose value is at least 1, once rounded to one decimal
// below it ("1023.96 KiB" shows as "1.0 MiB", not "1024.0 KiB").
int UnitFor(std::uint64_t bytes)
{
    int unit = 0;
    double value = static_cast<double>(bytes);
    // At unit 0 the value is whole, so 1023 stays in bytes and 1024 moves on to "1.0 KiB".
    while (unit < kLastUnit && value >= 1023.95) {
        value /= 1024.0;
        ++unit;
    }
    return unit;
}

std::string InUnit(std::uint64_t bytes, int unit)
{
    // Bytes are exact and take no decimal: "512", not "512.0".
    if (unit == 0) return std::to_string(bytes);
    double value = static_cast<double>(bytes);
    for (int i = 0; i < unit; ++i) value /= 1024.0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

} // namespace

std::string HumanSize(std::uint64_t bytes)
{
    const int unit = UnitFor(bytes);
    return InUnit(bytes, unit) + " " + kUnits[unit];
}

std::string HumanSizeOf(std::uint64_t done, std::uint64_t total)
{
    // The total alone picks the unit, so it stays fixed while `done` grows: 1024 bytes of 580 MiB
    // give "0.0/580.0 MiB".
    const int unit = UnitFor(total);
    return InUnit(done, unit) + "/" + InUnit(total, unit) + " " + kUnits[unit];
}

std::string GroupedCount(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in "5317" before the 3.
        // `i > 0` keeps "531" from becoming ",531".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string ClockText(std::uint64_t seconds)
{
    char buffer[48];
    const std::uint64_t hours = seconds / 3600;
    if (hours > 0) {
        // 3723 seconds: 3723 / 60 = 62, 62 % 60 = 2, giving "1:02:03".
        std::snprintf(buffer, sizeof buffer, "%llu:%02u:%02u", static_cast<unsigned long long>(hours),
                      static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    } else {
        // Below 3600 seconds the minutes are at most 59, so they need no `% 60`.
        std::snprintf(buffer, sizeof buffer, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    }
    return buffer;
}

} // namespace corvid::cli
