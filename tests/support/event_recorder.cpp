// The event recorder.
#include "event_recorder.h"

#include "platform/core/utf.h"

namespace corvid::test {

void EventRecorder::Record(std::string line)
{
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

std::vector<std::string> EventRecorder::Of(std::string_view kind) const
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.size() > kind.size() && line.starts_with(kind) && line[kind.size()] == ' ') {
            found.push_back(line.substr(kind.size() + 1));
        }
    }
    return found;
}

UnpackResult RunUnpack(const UnpackRequest& request, EventRecorder& recorder)
{
    return UnpackArchive(request, recorder, recorder.stop);
}

} // namespace corvid::test
