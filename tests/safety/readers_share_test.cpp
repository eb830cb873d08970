// Readers share: commands that only read an archive, or a folder being packed, run at once and
// none fails another; a writer is still shut out while one of them reads. The files are held by
// the cores themselves (an unpack or a pack caught inside one of its events) while real corvidpak
// processes read the same files.
#include "archive_builder.h"
#include "corvidpak_runner.h"
#include "event_recorder.h"

#include "pack/pack_archive.h"
#include "platform/core/file.h"
#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const Tree kSource = {{"a.txt", std::string(30000, 'a')}, {"UI/b.txt", "bbb"}, {"UI/c.txt", std::string(700, 'c')}};

CString PathOf(const fs::path& path) { return CString(Utf8ToUtf16Lossy(path.string())); }

class ReadersShareTest : public ::testing::Test {
protected:
    fs::path Root() const { return m_tmp.Path(); }
    fs::path Source() const { return Root() / "src"; }
    fs::path Arc() const { return Root() / "arc"; }
    fs::path Pak() const { return Arc() / "DATA.PAK"; }

    RunResult Run(const std::vector<std::string>& args) const { return RunCorvidpak(CORVIDPAK_PATH, args, Root()); }

    void SetUp() override
    {
        for (const auto& [path, content] : kSource) {
            fs::create_directories((Source() / path).parent_path());
            WriteText(Source() / path, content);
        }
        fs::create_directories(Arc());
        const RunResult pack = Run({"pack", Source().string(), Pak().string()});
        ASSERT_EQ(pack.exitCode, 0) << pack.err;
    }

    // The source as an unpack writes it below its output folder.
    static Tree Unpacked()
    {
        Tree tree = {{"MEDIA/", ""}, {"MEDIA/UI/", ""}};
        for (const auto& [path, content] : kSource) tree["MEDIA/" + path] = content;
        return tree;
    }

private:
    TempDir m_tmp;
};

// While an unpack holds the data file open, a second unpack through the core and corvidpak's
// verify, unpack and list (all three at once, the manifest held meanwhile as a reader holds it
// while it reads) read the same archive; an open for writing fails meanwhile.
TEST_F(ReadersShareTest, ReadersOfOneArchiveRunAtOnce)
{
    bool caught = false;
    EventRecorder first;
    first.onEvent = [&](const std::string& line) {
        if (caught || !line.starts_with("started ")) return;
        caught = true;
        CFile manifest;
        ASSERT_TRUE(manifest.Open(PathOf(Pak()) + u".MAN", CFile::modeRead | CFile::shareDenyWrite));

        struct Reader {
            const char* name;
            std::unique_ptr<CorvidpakProcess> process;
        };
        std::vector<Reader> readers;
        const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
            {"verify", {"verify", Pak().string()}},
            {"unpack", {"unpack", Pak().string(), (Root() / "out3").string()}},
            {"list", {"list", Pak().string()}},
        };
        for (const auto& [name, args] : commands) {
            readers.push_back({name, std::make_unique<CorvidpakProcess>(CORVIDPAK_PATH, args, Root())});
        }
        EventRecorder second;
        const UnpackResult inner = RunUnpack(UnpackRequest{PathOf(Pak()), PathOf(Root() / "out2")}, second);
        EXPECT_FALSE(inner.archiveUnusable) << Utf16ToUtf8Lossy(inner.message);
        EXPECT_EQ(inner.entriesFailed, 0u);
        for (Reader& reader : readers) {
            const RunResult run = reader.process->Wait();
            EXPECT_EQ(run.exitCode, 0) << reader.name << ": " << run.err;
        }

        CFile writer;
        CFileException error;
        EXPECT_FALSE(writer.Open(PathOf(Pak()), CFile::modeWrite, &error));
        EXPECT_EQ(error.Reason(), "file is in use");
    };
    const UnpackResult result = RunUnpack(UnpackRequest{PathOf(Pak()), PathOf(Root() / "out1")}, first);
    ASSERT_TRUE(caught) << "the unpack never started an entry: the case shows nothing";
    EXPECT_FALSE(result.archiveUnusable) << Utf16ToUtf8Lossy(result.message);
    EXPECT_EQ(result.entriesFailed, 0u);
    for (const char* out : {"out1", "out2", "out3"}) EXPECT_EQ(Snapshot(Root() / out), Unpacked()) << out;
}

// A pack holds each source file only beside other readers: a second pack of the same folder runs
// while the first holds one of its files open, and a pack reads a file that another program
// holds under a shared lock.
TEST_F(ReadersShareTest, PacksOfOneFolderRunAtOnce)
{
    bool caught = false;
    RunResult second;
    EventRecorder first;
    first.onEvent = [&](const std::string& line) {
        if (caught || !line.starts_with("packing ")) return;
        caught = true;
        second = Run({"pack", Source().string(), (Arc() / "TWO.PAK").string()});
    };
    PackRequest request;
    request.folder = PathOf(Source());
    request.target = PathOf(Arc() / "ONE");
    const PackResult result = PackArchive(request, first, first.stop);
    ASSERT_TRUE(caught) << "the pack never opened a file: the case shows nothing";
    EXPECT_TRUE(result.written) << (result.refusal ? Utf16ToUtf8Lossy(result.refusal->reason) : "");
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // One tree, one archive.
    for (const std::string other : {"TWO.PAK", "DATA.PAK"}) {
        EXPECT_EQ(ReadText(Arc() / other), ReadText(Arc() / "ONE.PAK")) << other;
        EXPECT_EQ(ReadText(Arc() / (other + ".MAN")), ReadText(Arc() / "ONE.PAK.MAN")) << other;
    }

#ifndef _WIN32 // flock: POSIX only
    const int other = ::open((Source() / "a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    const RunResult locked = Run({"pack", Source().string(), (Arc() / "THREE.PAK").string()});
    ::close(other);
    EXPECT_EQ(locked.exitCode, 0) << locked.err;
    EXPECT_EQ(ReadText(Arc() / "THREE.PAK"), ReadText(Arc() / "ONE.PAK"));
#endif
}

} // namespace
} // namespace corvid::test
