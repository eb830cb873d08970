// The records of an older archive that a pack may copy instead of compressing a file again: its
// manifest indexed by archive path (case ignored, as on the game's file system), and its data
// file held open for the pack's workers to inflate and copy records from.
#pragma once

#include "archive/data_file_reader.h"
#include "formats/manifest_reader.h"
#include "pack/compress_pool.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvid {

// One version of an archive's pair on disk: which files its two names held, and their sizes and
// times (modification and change). A replacement of either file (a rename over it) changes its
// identity; a write in place changes its stamp.
struct PairVersion {
    FileIdentity dataFile;
    FileStamp dataStamp;
    FileIdentity manifest;
    FileStamp manifestStamp;
    bool operator==(const PairVersion&) const = default;
};

// The version of the pair whose data file is `pakPath` as it stands now; nothing when either file
// cannot be opened or identified.
std::optional<PairVersion> CurrentPairVersion(const CString& pakPath);

class ReusableRecords {
public:
    // Opens the archive whose data file is `pakPath` as a reader does: its manifest and data file
    // under the pair's lock, so both come from one version; the lock is let go once both are
    // open (the data file stays open, so a later replacement of the pair changes nothing here).
    // A manifest that breaks off gives the entries before the break. Throws ArchiveError when the
    // archive cannot be used at all.
    // `keepManifest`: GetManifest() returns it (a pack over this archive builds its tree from it).
    explicit ReusableRecords(const CString& pakPath, bool keepManifest = false);
    ReusableRecords(const ReusableRecords&) = delete;
    ReusableRecords& operator=(const ReusableRecords&) = delete;

    // The record of the file entry at `archivePath` ("MEDIA/UI/B.PNG"; case ignored) whose
    // manifest gives it `size` bytes (or no size at all), if there is one. Where names differ
    // only in case, the later entry stands, as an unpack writes it.
    std::optional<ReuseCandidate> Find(std::u16string_view archivePath, std::uint32_t size) const;

    // The record at `dataOffset` of this archive's data file.
    ReuseCandidate RecordAt(std::uint32_t dataOffset) const
    {
        return ReuseCandidate{&m_dataFile, &*m_reader, dataOffset};
    }

    // The manifest as read (kept only when asked for at construction).
    const Manifest& GetManifest() const { return m_manifest; }

    const CString& DataFilePath() const { return m_pakPath; }

    // The version of the pair that was read, taken under the pair's lock with the files open.
    const PairVersion& ReadVersion() const { return m_version; }

private:
    struct Listed {
        std::uint32_t dataOffset = 0;
        std::uint32_t fileSize = 0;
        bool hasFileSize = false;
    };

    CString m_pakPath;
    PairVersion m_version;
    CFile m_dataFile;
    std::optional<DataFileReader> m_reader;
    std::unordered_map<std::u16string, Listed> m_byPath; // upper-cased archive path
    Manifest m_manifest;
};

} // namespace corvid
