// Shared by the pack tests: a fresh scratch folder per test, the pack core run as the faces run
// it (its events recorded, its closing messages kept as the dialog's boxes would show them), and
// small helpers to build trees and read files back.
#pragma once

#include "pack/pack_archive.h"
#include "event_recorder.h"
#include "recording_boxes.h"
#include "platform/core/utf.h"
#include "platform/core/window.h"
#include "unpack/unpack_archive.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using Bytes = std::vector<std::uint8_t>;

using corvid::test::RecordingBoxes;

class PackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.Path().string();
        m_previousSink = corvid::SetMessageBoxSink(&m_boxes);
    }
    void TearDown() override { corvid::SetMessageBoxSink(m_previousSink); }

public:
    // Public so that table-driven cases can build their trees through the fixture. On Windows
    // with its own separator throughout, as the tool shows paths there.
    std::string Native(const std::string& name = {}) const
    {
        std::string path = m_root + (name.empty() ? "" : "/" + name);
#ifdef _WIN32
        std::replace(path.begin(), path.end(), '/', '\\');
#endif
        return path;
    }
    // Native(name) as a path: UTF-8 on every system.
    std::filesystem::path FsPath(const std::string& name = {}) const
    {
        return corvid::test::TempDir::Utf8(Native(name));
    }
    // The path as a user would type it into the dialog or on the command line.
    CString Path(const std::string& name = {}) const { return CString(corvid::Utf8ToUtf16Lossy(Native(name))); }

    void MakeDir(const std::string& name) const { std::filesystem::create_directories(FsPath(name)); }
    void WriteFile(const std::string& name, const std::string& contents) const
    {
        const std::filesystem::path path = FsPath(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << contents;
        ASSERT_TRUE(out.good()) << path;
    }
    void WriteFile(const std::string& name, const Bytes& contents) const
    {
        WriteFile(name, std::string(contents.begin(), contents.end()));
    }
    Bytes ReadFile(const std::string& name) const
    {
        std::ifstream in(FsPath(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const
    {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(FsPath(name), ignored));
    }
    // Names in a folder, sorted, hidden ones included (temporary files start with ".").
    std::set<std::string> Names(const std::string& folder = {}) const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder))) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Runs the pack core on a request as the dialog does, with m_deflate as its deflate step,
    // m_events hearing its events. The run's closing messages are appended to m_boxes.texts, one
    // per box the dialog would show; a refusal must be told exactly once, and only when nothing
    // was written.
    bool RunPack(corvid::PackRequest request, corvid::PackEvents* progress = nullptr)
    {
        request.deflate = m_deflate;
        m_events.passOn = progress;
        return Finished(corvid::PackArchive(request, m_events, m_events.stop));
    }
    bool RunPack(const CString& folder, const CString& target, corvid::PackEvents* progress = nullptr,
                 unsigned threads = corvid::kAllCores,
                 corvid::PackCompression compression = corvid::PackCompression::Standard,
                 const corvid::PackReuse& reuse = {})
    {
        corvid::PackRequest request;
        request.folder = folder;
        request.target = target;
        request.threads = threads;
        request.compression = compression;
        request.reuse = reuse;
        return RunPack(std::move(request), progress);
    }
    bool Pack(const std::string& folder, const std::string& target, corvid::PackEvents* progress = nullptr)
    {
        return RunPack(Path(folder), Path(target), progress);
    }
    // The same for an update; the result's report is kept in m_last.
    bool RunUpdate(const CString& archive, const CString& folder, const CString& target,
                   corvid::PackEvents* progress = nullptr, unsigned threads = corvid::kAllCores)
    {
        corvid::UpdateRequest request;
        request.archive = archive;
        request.folder = folder;
        request.target = target;
        request.threads = threads;
        request.deflate = m_deflate;
        m_events.passOn = progress;
        return Finished(corvid::UpdateArchive(request, m_events, m_events.stop));
    }

    bool Finished(corvid::PackResult result)
    {
        EXPECT_EQ(m_events.Of("refused").size(), m_refusalsBefore + (result.written ? 0 : 1));
        m_refusalsBefore = m_events.Of("refused").size();
        EXPECT_EQ(result.refusal.has_value(), !result.written);
        for (CString& text : corvid::PackEndMessages(result)) m_boxes.texts.push_back(std::move(text));
        m_last = std::move(result);
        return m_last.written;
    }

    // Unpacks with the tool's own unpack core into `outDir`/MEDIA.
    void Unpack(const std::string& archive, const std::string& outDir)
    {
        struct NoEvents : corvid::UnpackEvents {
            void EntryStarted(const CString&, std::uint32_t, std::uint32_t, std::uint64_t) override {}
            void EntryFailed(const CString&, const CString&, std::uint32_t) override {}
        } events;
        const std::atomic<bool> stop{false};
        const corvid::UnpackResult result =
            corvid::UnpackArchive(corvid::UnpackRequest{Path(archive), Path(outDir)}, events, stop);
        EXPECT_EQ(result.entriesFailed, 0u) << corvid::Utf16ToUtf8Lossy(result.message);
        EXPECT_FALSE(result.archiveUnusable) << corvid::Utf16ToUtf8Lossy(result.message);
    }

    std::string Messages() const
    {
        std::string all;
        for (const CString& text : m_boxes.texts) all += corvid::Utf16ToUtf8Lossy(text) + "\n";
        return all;
    }

#ifdef _WIN32
    static bool IsRoot() { return false; } // only POSIX modes are bypassed by an all-powerful user
#else
    static bool IsRoot() { return ::geteuid() == 0; }
#endif

    corvid::test::TempDir m_dir; // removed, permissions given back first, when the test ends
    std::string m_root;
    // Boxes the core itself would show (it must show none) and, after them, the closing
    // messages of each run.
    RecordingBoxes m_boxes;
    corvid::MessageBoxSink* m_previousSink = nullptr;
    corvid::PackCompressor m_deflate = nullptr; // the deflate step of the runs (null: deflate())
    corvid::test::EventRecorder m_events;       // every run's events; its stop flag is theirs
    std::size_t m_refusalsBefore = 0;
    corvid::PackResult m_last; // the last run's result
};

// Builds expected bytes field by field, little-endian, strings as u16 length + UTF-16LE.
class ByteBuilder {
public:
    ByteBuilder& U8(std::uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    ByteBuilder& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    ByteBuilder& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    ByteBuilder& Str(std::u16string_view s)
    {
        U16(static_cast<std::uint16_t>(s.size()));
        for (char16_t c : s) U16(c);
        return *this;
    }
    ByteBuilder& Zeros(std::size_t n)
    {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    ByteBuilder& Raw(const Bytes& b)
    {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    // The manifest's header as the writer produces it: word 0, root "MEDIA/", 51111, 2341.
    ByteBuilder& Header() { return U16(0).Str(u"MEDIA/").U32(51111).U32(2341); }
    ByteBuilder& Folder(std::u16string_view path, std::uint32_t count) { return Str(path).U32(count); }
    // One entry record: leading field, type code, name, data offset, file size, 8 zero bytes.
    ByteBuilder& Entry(std::uint32_t leading, std::uint8_t type, std::u16string_view name, std::uint32_t offset,
                       std::uint32_t size)
    {
        return U32(leading).U8(type).Str(name).U32(offset).U32(size).Zeros(8);
    }
    // The stored manifest leaves off the final (zero) byte of the record sequence.
    Bytes Stored() const
    {
        Bytes b = m_bytes;
        b.pop_back();
        return b;
    }
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
};

inline constexpr std::uint32_t kFirstLeading = 0xBCED5E33;
