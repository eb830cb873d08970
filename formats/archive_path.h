// Archive paths: root names, folder paths and entry names split into their levels, and the
// spellings made of those levels, one for a place and one for finding it whatever its case.
// "/" and "\" both separate levels, as the game's file system reads them. No file system.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// True for the units that separate the levels of an archive path.
constexpr bool IsArchiveSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// True when `path` ends with a separator, as a folder's path is written ("MEDIA/UI/").
constexpr bool EndsWithArchiveSeparator(std::u16string_view path)
{
    return !path.empty() && IsArchiveSeparator(path.back());
}

// The levels of `path` in order, as views into it: the runs between separators. An empty run
// ("A//B", a separator in front or behind) is no level: it collapses as it does on disk. "." and
// ".." are levels like any other; a caller that must refuse or skip them looks at each level.
// Walking allocates nothing, so a path costs its length however often it is walked.
class ArchivePathLevels {
public:
    class Iterator {
    public:
        // A level is handed out by value, so for the older algorithms it is an input iterator.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = std::u16string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::u16string_view;

        Iterator() = default;

        std::u16string_view operator*() const { return m_path.substr(m_start, m_end - m_start); }
        Iterator& operator++()
        {
            Seek(m_end);
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            Seek(m_end);
            return before;
        }
        bool operator==(const Iterator& other) const { return m_start == other.m_start; }

    private:
        friend class ArchivePathLevels;

        Iterator(std::u16string_view path, std::size_t from) : m_path(path) { Seek(from); }

        // Moves to the first level at or after `from`, or to the end.
        void Seek(std::size_t from)
        {
            while (from < m_path.size() && IsArchiveSeparator(m_path[from])) ++from;
            m_start = m_end = from;
            while (m_end < m_path.size() && !IsArchiveSeparator(m_path[m_end])) ++m_end;
        }

        std::u16string_view m_path;
        std::size_t m_start = 0;
        std::size_t m_end = 0;
    };

    explicit ArchivePathLevels(std::u16string_view path) : m_path(path) {}

    Iterator begin() const { return Iterator(m_path, 0); }
    Iterator end() const { return Iterator(m_path, m_path.size()); }

private:
    std::u16string_view m_path;
};

// The levels of `path` (as ArchivePathLevels walks them) held in a vector.
std::vector<std::u16string_view> SplitArchivePath(std::u16string_view path);

// How many levels `path` has.
std::size_t ArchivePathDepth(std::u16string_view path);

// `path` with its levels joined by single "/" and nothing around them ("MEDIA//UI\\" →
// "MEDIA/UI"): one spelling for one place.
std::u16string NormalizedArchivePath(std::u16string_view path);

// The levels of `path` upper-cased as NTFS compares names (NtfsUpcase) and joined by "/"
// ("media\\Ui/" → "MEDIA/UI"): what a path is looked up by, whatever case it is written in.
std::u16string ArchivePathKey(std::u16string_view path);

} // namespace corvid
