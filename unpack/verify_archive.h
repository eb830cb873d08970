// corvidpak verify's check of a whole archive: every name, and every record inflated once, on
// several threads, with the problems told in entry order whatever the threads did first.
#pragma once

#include "archive/data_file_reader.h"
#include "formats/manifest_reader.h"

#include <cstdint>
#include <functional>

namespace corvid {

struct VerifyCounts {
    std::uint32_t files = 0;      // file entries checked
    std::uint32_t problems = 0;   // problems told
    std::uint64_t inflations = 0; // records inflated (each at most once)
};

// Told one problem: the path it is about and the tool's text for it.
using VerifyProblemSink = std::function<void(const CString& path, const CString& reason)>;

// Records inflated at once per thread: enough to keep every thread busy, few enough that memory
// stays a few MiB.
inline constexpr std::size_t kRecordsInFlightPerThread = 4;

// Checks `manifest` and the records of `data` it names, writing nothing: the root name, every
// folder path and entry name (CheckArchiveName), and each file entry's record as RecordChecker
// checks it (a record named by several entries is inflated once; every later entry is told the
// first one's path, then the record's problems again). Records are inflated on `threads` workers
// (ThreadCountFor: 0 is one per core; 1 inflates on the calling thread), at most
// kRecordsInFlightPerThread per thread at once. `problem` is called on the calling thread, in
// entry order, with the same problems in the same order for every thread count. An exception the
// check does not turn into a problem (from `problem` itself, or memory running out in the walk)
// propagates once the records under way are done.
VerifyCounts VerifyArchive(const Manifest& manifest, const DataFileReader& data, unsigned threads,
                           const VerifyProblemSink& problem);

} // namespace corvid
