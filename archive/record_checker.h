// RecordChecker: the data records a manifest's file entries name, each inflated once.
#pragma once

#include "archive/data_file_reader.h"
#include "formats/manifest_reader.h"
#include "platform/core/cstring.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace corvid {

// Checks the data records a manifest's file entries name by inflating them, keeping nothing of
// what they hold; the zlib stream's own Adler-32 is checked as it ends. Each record is inflated
// once: an entry naming a record that an earlier entry named (our writer never does that) gets
// the outcome found for the first, so two million entries on one 4 GiB record cost one
// inflation. Only records named more than once are remembered.
class RecordChecker {
public:
    struct Outcome {
        CString problem;                    // the tool's text for what is wrong with the record, empty if nothing
        bool inflated = false;              // the stream ran to its end: `uncompressedSize` is worth comparing
        std::uint32_t uncompressedSize = 0; // as the record declares it
        const ManifestFolder* firstFolder = nullptr; // the first entry that named the record
        const ManifestEntry* firstEntry = nullptr;
    };

    // Finds the records named more than once; `manifest` and `data` must outlive the checker.
    RecordChecker(const Manifest& manifest, DataFileReader& data);

    // The outcome for the record `entry` (a file entry of `folder`) names. The record is inflated
    // now unless an earlier entry named it. Raises std::bad_alloc when memory runs out.
    Outcome Check(const ManifestFolder& folder, const ManifestEntry& entry);

    // How many times a record was inflated.
    std::uint64_t Inflations() const { return m_inflations; }

    // The outcome of inflating the record at `dataOffset` once (firstFolder and firstEntry left
    // empty), as Check finds it; `*started` (when given) is set when its sizes were read and the
    // inflation began. Reads are positioned, so several threads may check records of one reader
    // at once. Memory running out while inflating is the outcome's problem, not an exception.
    static Outcome CheckOne(const DataFileReader& data, std::uint32_t dataOffset, bool* started = nullptr);

    // The data offsets named by more than one file entry of `manifest`, sorted.
    static std::vector<std::uint32_t> SharedOffsets(const Manifest& manifest);

private:
    Outcome Inflate(std::uint32_t dataOffset);

    DataFileReader& m_data;
    std::vector<std::uint32_t> m_sharedOffsets; // sorted; records named more than once
    std::unordered_map<std::uint32_t, Outcome> m_sharedOutcomes;
    std::uint64_t m_inflations = 0;
};

} // namespace corvid
