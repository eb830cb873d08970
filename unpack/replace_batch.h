// Output files that replace older ones, put in place in batches: the whole batch's data is
// made durable with one sync of the file system, then each file is renamed over the one it
// replaces. A power cut thus never leaves an empty or cut file where a good one was, at the cost
// of one sync per batch instead of one per file.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvid {

class ReplaceBatch {
public:
    // Called for each file whose rename (or the batch's sync) failed; the file's temporary is
    // removed and the older file stays.
    using FailureSink = std::function<void(const CString& archivePath, const CFileException& error)>;

    // Called for each file put in place, with the size it was added with.
    using PlacedSink = std::function<void(const CString& archivePath, std::uint64_t bytes)>;

    explicit ReplaceBatch(FailureSink onFailure, PlacedSink onPlaced = {})
        : m_onFailure(std::move(onFailure)), m_onPlaced(std::move(onPlaced))
    {
    }
    ~ReplaceBatch(); // removes the temporaries of files never put in place
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // Takes over a finished file (raises CFileException when closing it fails) and puts the
    // batch in place once it holds enough. Returns how many files were put in place.
    std::uint32_t Add(ReplacingFile& file, const CString& archivePath, std::uint64_t bytes);
    // Puts every file held in place now. Returns how many were.
    std::uint32_t Flush();
    // Flush(), then one more sync so that the renames themselves are durable too. Returns how
    // many files were put in place.
    std::uint32_t Finish();

private:
    struct Pending {
        ReplacingFile::Detached file;
        CString archivePath;
        std::uint64_t bytes = 0;
    };

    FailureSink m_onFailure;
    PlacedSink m_onPlaced;
    std::vector<Pending> m_pending;
    std::uint64_t m_bytes = 0;
    bool m_renamed = false;               // renames since the last sync
    ReplacingFile::Detached m_lastFolder; // for the final sync: the folder of a file put in place
};

} // namespace corvid
