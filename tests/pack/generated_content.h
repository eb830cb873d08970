// File contents for the pack tests, drawn from a seeded generator: noise that does not compress,
// and markup-like text that does.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace corvid::test {

inline std::string Noise(std::mt19937& random, std::size_t n)
{
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// Whole words until at least `n` bytes are there (a little more, as a rule).
inline std::string Prose(std::mt19937& random, std::size_t n)
{
    static const char* words[] = {"<Window ", "Name=\"", "Root/", "Button", "\" />\n", "纹理 ", "Font "};
    std::string s;
    while (s.size() < n) s += words[random() % 7];
    return s;
}

} // namespace corvid::test
