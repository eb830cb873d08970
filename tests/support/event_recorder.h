// One recorder for what a core tells through its typed events: every event a readable line, in
// the order it came, so that a test states a run's story as a list of lines.
#pragma once

#include "platform/core/cstring.h"
#include "pack/pack_events.h"
#include "unpack/unpack_archive.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::test {

// Lines, in the order they came (names and paths as UTF-8, exactly as told):
//   "starting FILES files BYTES bytes"   RunStarting
//   "started NAME INDEX/TOTAL BYTES"     EntryStarted: the name as stored, its place and size
//   "failed PATH: REASON"                EntryFailed; " (N entries)" follows when it took N > 1
//   "warned PATH: REASON"                EntryWarned
//   "written PATH BYTES"                 EntryWritten
//   "kept PATH"                          EntryKept
// and for a pack:
//   "packing PATH BYTES"                 FileStarted: the file's path on disk and its size
//   "skipped PATH: REASON"               FileSkipped
//   "refused KIND PATH: REASON"          Refused, KIND the refusal's name ("Failed", "NoFolder", ...)
class EventRecorder : public UnpackEvents, public PackEvents {
public:
    void RunStarting(std::uint32_t files, std::uint64_t bytes) override;
    void EntryStarted(const CString& name, std::uint32_t index, std::uint32_t total, std::uint64_t bytes) override;
    void EntryFailed(const CString& path, const CString& reason, std::uint32_t entries) override;
    void EntryWarned(const CString& path, const CString& reason) override;
    void EntryWritten(const CString& path, std::uint64_t bytes) override;
    void EntryKept(const CString& path) override;

    void FileStarted(const CString& path, std::uint64_t size) override;
    void BytesRead(const CString& path, std::uint64_t bytes) override;
    void FileSkipped(const CString& path, const CString& reason) override;
    void Refused(const PackRefusal& refusal) override;

    // The lines of one kind, without the kind's word: Of("failed") gives "PATH: REASON" lines.
    std::vector<std::string> Of(std::string_view kind) const;

    std::vector<std::string> lines;
    // A pack's BytesRead by path (UTF-8): each slice's length, in the order told. Not lines: how
    // many come depends on the slices' size.
    std::map<std::string, std::vector<std::uint64_t>> reads;
    // Called after each line is recorded, on the thread that told it (to ask for a stop, say).
    std::function<void(const std::string&)> onEvent;
    // The stop flag of a run started by RunUnpack.
    std::atomic<bool> stop{false};
    // A pack's FileStarted and FileSkipped are passed on to it too, when set (a test's own
    // receiver, which changes files as they start, say).
    PackEvents* passOn = nullptr;

private:
    void Record(std::string line);
};

// Runs the unpack core on `request`, telling `recorder`, with recorder.stop as its stop flag.
UnpackResult RunUnpack(const UnpackRequest& request, EventRecorder& recorder);

} // namespace corvid::test
