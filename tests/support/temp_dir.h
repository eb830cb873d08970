// A fresh temporary folder, removed with everything in it when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvid::test {

class TempDir {
public:
    TempDir()
    {
#ifdef _WIN32
        // No mkdtemp here: a random name, made only when no one else has it.
        constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            std::string name = "corvid-test-";
            for (int i = 0; i < 8; ++i) name += letters[random() % letters.size()];
            const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
            if (std::filesystem::create_directory(path)) m_path = path;
        }
        if (m_path.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "corvid-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
#endif
    }
    ~TempDir()
    {
        namespace fs = std::filesystem;
        // Tests may leave entries without permissions behind; give them back before removing.
        // Links are not followed: what they point at is not ours to change.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
#ifndef _WIN32
        // Trees deeper than PATH_MAX (the depth tests make them) defeat remove_all, which walks
        // by whole paths; rm walks by handles.
        if (ec) {
            std::string command = "rm -rf '";
            command += m_path.string();
            command += '\'';
            [[maybe_unused]] const int rc = std::system(command.c_str());
        }
#endif
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // `utf8` as a path on every system: a narrow string is taken as UTF-8 on Linux but in the
    // ANSI code page on Windows, so names beyond ASCII go through char8_t.
    static std::filesystem::path Utf8(std::string_view utf8)
    {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    }

private:
    std::filesystem::path m_path;
};

} // namespace corvid::test
