// Shared pieces of the fuzz targets: quiet stand-ins for the window and the message box, a
// scratch folder made once per process, and a snapshot of a tree on disk. A broken promise
// ends the run through Fail(), which prints what broke and aborts so libFuzzer keeps the input.
#pragma once

#include "pack/pack_archive.h"
#include "platform/core/cstring.h"
#include "platform/core/window.h"
#include "unpack/unpack_archive.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class FuzzedDataProvider;

namespace corvid::fuzz {

// Swallows every busy message, status text and message box; keeps the last box for checks.
class QuietSink : public WindowSink, public MessageBoxSink {
public:
    LRESULT SendMessage(UINT, WPARAM, LPARAM) override { return 0; }
    void SetItemText(int, const CString&) override {}
    int ShowMessageBox(const CString& text, UINT) override
    {
        lastBox = text;
        ++boxes;
        return IDOK;
    }
    CString lastBox;
    int boxes = 0;
};

// Runs `run` (PackArchive or UpdateArchive) on `request` with no events and never stopped;
// `said` receives the last of its closing messages (what the dialog's last box would say), or
// stays empty.
template <typename Request>
PackResult RunQuietly(PackResult (*run)(const Request&, PackEvents&, const std::atomic<bool>&), const Request& request,
                      CString& said)
{
    PackEvents none;
    const std::atomic<bool> stop{false};
    PackResult result = run(request, none, stop);
    if (const std::vector<CString> messages = PackEndMessages(result); !messages.empty()) said = messages.back();
    return result;
}

// The unpack core's events, counted.
class QuietEvents : public UnpackEvents {
public:
    void EntryStarted(const CString&, std::uint32_t, std::uint32_t, std::uint64_t) override { ++started; }
    void EntryFailed(const CString&, const CString&, std::uint32_t entries) override { failed += entries; }
    void EntryWarned(const CString&, const CString&) override { ++warned; }
    std::uint64_t started = 0;
    std::uint64_t failed = 0;
    std::uint64_t warned = 0;
};

[[noreturn]] void Fail(std::string_view what, const std::string& detail = {});

// A fresh folder under the system's temporary folder for this process, removed at exit.
const std::filesystem::path& ScratchRoot(std::string_view tag);

// Empties `dir` (following no links) and makes sure it exists.
void ResetDir(const std::filesystem::path& dir);

// Caps the size of every file this process writes at `bytes` (or the hard limit, when lower) and
// ignores SIGXFSZ, so that a write past it fails instead of killing the run: inputs that inflate
// to much stay quick, and the writers' failing-write paths are fuzzed too.
void LimitFileSize(std::uint64_t bytes);

// Every path below `root`, relative and "/" separated: folders end with "/" and map to "",
// files to their bytes, anything else (links, pipes) to "<other>". Links are not followed.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

void WriteFileBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

// A native (UTF-8) path as the tool's in-memory paths are held.
CString ToCString(const std::filesystem::path& path);

// Builds a tree of up to 12 files and folders under `root` (which exists) from the input: names
// of 1–8 characters from a small alphabet every file system here takes (ASCII letters, digits,
// ".", "_", "-", " ", "~" and a few non-ASCII letters), never "." or "..", and never two names in
// one folder that differ only in case; files of up to 4 KiB.
void MakeTree(FuzzedDataProvider& input, const std::filesystem::path& root);

// A tree's paths and sizes, one a line, for a failure's report.
std::string Describe(const std::map<std::string, std::string>& tree);

// The paths in `tree` (a Snapshot) whose last level has the form of our temporary files.
std::vector<std::string> TemporaryNamesIn(const std::map<std::string, std::string>& tree);

} // namespace corvid::fuzz
