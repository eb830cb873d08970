// Checking data records by inflating them, remembering only records named more than once.
#include "archive/record_checker.h"

#include "archive/system_reason.h"
#include "platform/core/text_format.h"
#include "res/strings.h"

#include <algorithm>
#include <new>
#include <span>

namespace corvid {

// Judges data records by inflating them and turns what goes wrong into a text in the outcome. The
// constructor finds the shared offsets once, before any check. Check looks an entry's offset up
// there: an unshared record is inflated straight away, a shared one goes through the map of
// outcomes. Both ways pass through Inflate, which only counts, to CheckOne, which works without
// the checker's members.
RecordChecker::RecordChecker(const Manifest& manifest, DataFileReader& data)
    : m_data(data), m_sharedOffsets(SharedOffsets(manifest))
{
}

std::vector<std::uint32_t> RecordChecker::SharedOffsets(const Manifest& manifest)
{
    // Sorting the offsets of all file entries (4 bytes each, for the while) finds the shared
    // ones without a map entry for every record.
    std::vector<std::uint32_t> offsets;
    offsets.reserve(manifest.Entries().size());
    for (const ManifestEntry& entry : manifest.Entries()) {
        if (!entry.isSubfolder) offsets.push_back(entry.dataOffset);
    }
    std::ranges::sort(offsets);
    std::vector<std::uint32_t> shared;
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // Equal offsets are neighbours after the sort, and the test against the last one kept
        // stores a run once: 10, 20, 20, 20, 30 leaves only 20.
        if (offsets[i] == offsets[i - 1] && (shared.empty() || shared.back() != offsets[i])) {
            shared.push_back(offsets[i]);
        }
    }
    return shared;
}

RecordChecker::Outcome RecordChecker::Check(const ManifestFolder& folder, const ManifestEntry& entry)
{
    if (!std::ranges::binary_search(m_sharedOffsets, entry.dataOffset)) {
        Outcome outcome = Inflate(entry.dataOffset);
        outcome.firstFolder = &folder;
        outcome.firstEntry = &entry;
        return outcome;
    }
    // An outcome is added only for a new offset, so `first` tells the first visit from a repeat.
    const auto [remembered, first] = m_sharedOutcomes.try_emplace(entry.dataOffset);
    if (first) {
        remembered->second = Inflate(entry.dataOffset);
        remembered->second.firstFolder = &folder;
        remembered->second.firstEntry = &entry;
    }
    return remembered->second;
}

RecordChecker::Outcome RecordChecker::Inflate(std::uint32_t dataOffset)
{
    // Stays false when the sizes cannot be read, which keeps such a record out of the count.
    bool started = false;
    Outcome outcome = CheckOne(m_data, dataOffset, &started);
    if (started) ++m_inflations;
    return outcome;
}

RecordChecker::Outcome RecordChecker::CheckOne(const DataFileReader& data, std::uint32_t dataOffset, bool* started)
{
    Outcome outcome;
    // Declared outside the try block because the InflateError handler words its reason from it.
    DataRecord record;
    try {
        if (!data.ReadSizes(dataOffset, record)) {
            outcome.problem = text::kReasonRecordOutside;
            return outcome;
        }
        outcome.uncompressedSize = record.uncompressedSize;
        if (started) *started = true;
        InflateNotes notes;
        const std::uint64_t produced = data.Inflate(
            record, [](std::span<const std::uint8_t>) {}, &notes);
        // Set before the sizes are compared: a stream that ended with the wrong length still
        // counts as inflated.
        outcome.inflated = true;
        if (produced != record.uncompressedSize) {
            outcome.problem =
                FormatText(text::kVerifySizeMismatch, {DecimalText(produced), DecimalText(record.uncompressedSize)});
        } else {
            // Unpack writes such a record, and warns: verify names it.
            outcome.problem = RecordWarning(record, notes);
        }
    } catch (const InflateError& e) {
        outcome.problem = InflateFailureReason(record, e);
    } catch (const CFileException& e) {
        outcome.problem = WithDetail(text::kReasonReadData, ReasonOf(e));
    } catch (const std::bad_alloc&) {
        outcome.problem = text::kReasonOutOfMemory;
    }
    return outcome;
}

} // namespace corvid
