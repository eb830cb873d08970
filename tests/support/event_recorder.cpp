// The event recorder.
#include "event_recorder.h"

#include "platform/core/utf.h"

namespace corvid::test {

// Turns typed pack and unpack events into text that tests can compare. Handlers format their
// arguments and hand the line to Record, which stores it and then calls onEvent; BytesRead instead
// files its numbers under the path in `reads`. FileStarted, BytesRead and FileSkipped also go on
// to passOn when it is set, after the recorder has noted them. Of() later picks lines by their
// first word, and RunUnpack ties a recorder and its stop flag to an unpack run.
void EventRecorder::Record(std::string line)
{
    // Stored before the callback runs, so onEvent already finds the line at the end of `lines`.
    lines.push_back(line);
    if (onEvent) onEvent(line);
}

void EventRecorder::RunStarting(std::uint32_t files, std::uint64_t bytes)
{
    Record("starting " + std::to_string(files) + " files " + std::to_string(bytes) + " bytes");
}

void EventRecorder::EntryStarted(const CString& name, std::uint32_t index, std::uint32_t total, std::uint64_t bytes)
{
    Record("started " + Utf16ToUtf8Lossy(name) + " " + std::to_string(index) + "/" + std::to_string(total) + " " +
           std::to_string(bytes));
}

void EventRecorder::EntryFailed(const CString& path, const CString& reason, std::uint32_t entries)
{
    std::string line = "failed " + Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason);
    // A count of 1 adds nothing; 3 ends the line with " (3 entries)".
    if (entries != 1) line += " (" + std::to_string(entries) + " entries)";
    Record(std::move(line));
}

void EventRecorder::EntryWarned(const CString& path, const CString& reason)
{
    Record("warned " + Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason));
}

void EventRecorder::EntryWritten(const CString& path, std::uint64_t bytes)
{
    Record("written " + Utf16ToUtf8Lossy(path) + " " + std::to_string(bytes));
}

void EventRecorder::EntryKept(const CString& path) { Record("kept " + Utf16ToUtf8Lossy(path)); }

void EventRecorder::LeftoverRemoved(const CString& path) { Record("removed " + Utf16ToUtf8Lossy(path)); }

void EventRecorder::FileStarted(const CString& path, std::uint64_t size)
{
    Record("packing " + Utf16ToUtf8Lossy(path) + " " + std::to_string(size));
    // onEvent has already run by now, so a test's callback acts before the receiver in passOn
    // does.
    if (passOn) passOn->FileStarted(path, size);
}

void EventRecorder::BytesRead(const CString& path, std::uint64_t bytes)
{
    // The first slice of a path creates its list. No line is recorded, so onEvent is not called
    // here.
    reads[Utf16ToUtf8Lossy(path)].push_back(bytes);
    if (passOn) passOn->BytesRead(path, bytes);
}

void EventRecorder::FileSkipped(const CString& path, const CString& reason)
{
    Record("skipped " + Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason));
    if (passOn) passOn->FileSkipped(path, reason);
}

void EventRecorder::Refused(const PackRefusal& refusal)
{
    using Kind = PackRefusal::Kind;
    // Stays "?" for a value that matches none of the cases, so the refusal is still recorded.
    const char* kind = "?";
    switch (refusal.kind) {
    case Kind::NoFolder: kind = "NoFolder"; break;
    case Kind::FolderNotFound: kind = "FolderNotFound"; break;
    case Kind::FolderIsAFile: kind = "FolderIsAFile"; break;
    case Kind::TargetNotAFile: kind = "TargetNotAFile"; break;
    case Kind::TargetIsAFolder: kind = "TargetIsAFolder"; break;
    case Kind::TargetIsAManifest: kind = "TargetIsAManifest"; break;
    case Kind::TargetInsideFolder: kind = "TargetInsideFolder"; break;
    case Kind::FastUnavailable: kind = "FastUnavailable"; break;
    case Kind::ReuseUnusable: kind = "ReuseUnusable"; break;
    case Kind::UpdateArchiveUnusable: kind = "UpdateArchiveUnusable"; break;
    case Kind::Stopped: kind = "Stopped"; break;
    case Kind::Failed: kind = "Failed"; break;
    case Kind::CompressionFailed: kind = "CompressionFailed"; break;
    case Kind::ReplaceInterrupted: kind = "ReplaceInterrupted"; break;
    case Kind::ArchiveChanged: kind = "ArchiveChanged"; break;
    case Kind::FolderAboveRoot: kind = "FolderAboveRoot"; break;
    }
    // Unlike the file events above, a refusal is not handed to passOn.
    Record(std::string("refused ") + kind + " " + Utf16ToUtf8Lossy(refusal.path) + ": " +
           Utf16ToUtf8Lossy(refusal.reason));
}

std::vector<std::string> EventRecorder::Of(std::string_view kind) const
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // The space must follow directly, so Of("start") does not match "started ...". The size
        // check comes first to keep the index in range, and a line that is just the word is left
        // out. For Of("kept"), "kept A.TXT" has its space at index 4 and yields "A.TXT" from index
        // 5.
        if (line.size() > kind.size() && line.starts_with(kind) && line[kind.size()] == ' ') {
            found.push_back(line.substr(kind.size() + 1));
        }
    }
    return found;
}

UnpackResult RunUnpack(const UnpackRequest& request, EventRecorder& recorder)
{
    // The flag is passed along with the recorder, so an onEvent callback can set recorder.stop in
    // the middle of the run.
    return UnpackArchive(request, recorder, recorder.stop);
}

} // namespace corvid::test
