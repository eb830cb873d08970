// AfxBeginThread's running count and wait; the window and message-box seams.
#include "platform/core/thread.h"
#include "recording_boxes.h"
#include "platform/core/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Shared by the test and its workers. `open` is read and written under `mutex`; `ran` is atomic,
// so the test can read it without the lock.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> ran{0};
};

UINT WaitAtGate(void* param)
{
    auto* gate = static_cast<Gate*>(param);
    std::unique_lock lock(gate->mutex);
    // The condition is tested before sleeping, so a worker that arrives after the opening passes
    // straight through, and a spurious wakeup goes back to waiting.
    gate->opened.wait(lock, [&] { return gate->open; });
    ++gate->ran;
    return 0;
}

// Keeps just the latest call of each kind; a second one overwrites the first.
class Recorder : public corvid::WindowSink {
public:
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_last = {message, wParam, lParam};
        // Differs from the 0 a null window gives, so a caller's 42 can only have come through the
        // sink.
        return 42;
    }
    void SetItemText(int controlId, const CString& text) override
    {
        m_controlId = controlId;
        m_text = text;
    }
    struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } m_last{};
    int m_controlId = 0;
    CString m_text;
};

} // namespace

TEST(Threads, CountsRunningWorkersAndWaitsForThem)
{
    // The count takes no argument and covers the whole process, so workers of an earlier test must
    // be gone before an exact 3 can be expected.
    ASSERT_TRUE(corvid::WaitForWorkerThreads(5s));
    // The workers get a pointer to this local, so it has to outlive them.
    Gate gate;
    for (int i = 0; i < 3; ++i) ASSERT_NE(AfxBeginThread(WaitAtGate, &gate), nullptr);
    // Read right after the starts: a worker must count once AfxBeginThread has returned, even if
    // it has not reached the gate yet.
    EXPECT_EQ(corvid::RunningWorkerThreads(), 3);
    EXPECT_FALSE(corvid::WaitForWorkerThreads(20ms)); // held at the gate
    {
        // Set under the mutex, so that no worker can see the gate closed and then miss the
        // notification before it sleeps.
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    EXPECT_TRUE(corvid::WaitForWorkerThreads(30s));
    EXPECT_EQ(corvid::RunningWorkerThreads(), 0);
    EXPECT_EQ(gate.ran.load(), 3);
}

TEST(Window, MessagesReachTheSinkAndANullWindowIsIgnored)
{
    Recorder recorder;
    EXPECT_EQ(SendMessageW(&recorder, 0x401, 5, -6), 42);
    EXPECT_EQ(recorder.m_last.message, 0x401u);
    EXPECT_EQ(recorder.m_last.wParam, 5u);
    EXPECT_EQ(recorder.m_last.lParam, -6);
    EXPECT_TRUE(SetDlgItemTextW(&recorder, 1001, u"解包完成！"));
    EXPECT_EQ(recorder.m_controlId, 1001);
    EXPECT_EQ(recorder.m_text, CString(u"解包完成！"));

    EXPECT_EQ(SendMessageW(nullptr, 0x401, 0, 0), 0);
    EXPECT_FALSE(SetDlgItemTextW(nullptr, 1001, u"x"));
}

TEST(Window, MessageBoxGoesToTheSinkOrToStderr)
{
    corvid::test::RecordingBoxes box;
    box.answer = IDCANCEL;
    // `box` is a local, so the earlier sink is kept and must be put back before the test ends.
    corvid::MessageBoxSink* previous = corvid::SetMessageBoxSink(&box);
    EXPECT_EQ(AfxMessageBox(u"文件解压完成！", MB_ICONEXCLAMATION), IDCANCEL);
    EXPECT_EQ(box.texts, std::vector<CString>{CString(u"文件解压完成！")});
    EXPECT_EQ(box.types, std::vector<UINT>{MB_ICONEXCLAMATION});
    // Setting a sink returns the one it replaces, so this both restores the earlier sink and shows
    // that `box` was still installed.
    EXPECT_EQ(corvid::SetMessageBoxSink(previous), &box);

    corvid::SetMessageBoxSink(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AfxMessageBox(u"压缩时发生错误！"), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "压缩时发生错误！\n");
    corvid::SetMessageBoxSink(previous);
}
