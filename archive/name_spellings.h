// NameSpellings: the first spelling of each folder and file name, which later spellings in
// another case go to, as on the game's file system.
#pragma once

#include "platform/core/cstring.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvid {

// The game's file system holds names apart only by more than their case: the first spelling of
// a folder path, or of a file's name in a folder, is the one every later one goes to. A name in
// a folder is a file or a folder, never both: whichever is met first holds it.
class NameSpellings {
public:
    // `path` (a folder below the output folder, "/" or "\\" between its levels) with each level
    // spelled as first met, ignoring case; levels met for the first time are noted. Levels come
    // out joined by "/", with a "/" behind them when `path` ended with a separator. nullopt when
    // a level is the name of a file met before in its folder (the levels above it are noted).
    std::optional<CString> Folder(std::u16string_view path);
    // What File() found in the folder.
    enum class FileName {
        New,    // the name, noted
        Again,  // the name once more, exactly or in another case: `name` is set to its first spelling
        Folder, // the name of a folder met before: not a file's, nothing noted
    };
    // Notes the file `name` in `folder` (as Folder() returned it).
    FileName File(std::u16string_view folder, CString& name);
    // True when Folder() has met the folder `path` names (in any spelling), or it names no
    // level at all. Notes nothing.
    bool Knows(std::u16string_view path);

private:
    // A name in a folder: the folder's number (0: the output folder) and the name upper-cased.
    // Each level is looked up by itself, so a path costs its length, however deep it is.
    struct Key {
        std::uint32_t folder;
        std::u16string upper;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            return std::hash<std::u16string>()(key.upper) ^ (std::size_t{key.folder} * 0x9E3779B97F4A7C15u);
        }
    };
    struct Spelled {
        std::uint32_t number;
        std::u16string name; // as first met
    };
    // The number of the folder `path` names, noting levels met for the first time when `note`
    // (their first spellings appended to `spelled` when it is given); nullopt when `note` is
    // false and a level is unknown, or when a level is a file's name.
    std::optional<std::uint32_t> Walk(std::u16string_view path, bool note, CString* spelled);

    std::unordered_map<Key, Spelled, KeyHash> m_folders;
    std::unordered_map<Key, CString, KeyHash> m_files; // → the file name as first met
    std::uint32_t m_nextFolder = 1;
};

} // namespace corvid
