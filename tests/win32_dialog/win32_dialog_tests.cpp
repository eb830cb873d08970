// Template 102 as the system's dialog manager creates it through the Win32 dialog layer: the
// controls and their texts, the message map, and calls from another thread through the dialog's
// handle while the dialog's thread serves its messages, before and after the window is gone.
#include "platform/ui/dialog.h"
#include "platform/ui/win_app.h"
#include "res/resource.h"
#include "res/resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr UINT WM_TEST_PING = WM_USER + 77;

class PingDialog final : public CDialogEx {
public:
    PingDialog() : CDialogEx(IDD_MAIN_DIALOG) {}
    int pings = 0;
    std::thread::id pingedOn;

protected:
    LRESULT OnPing(WPARAM wParam, LPARAM lParam)
    {
        ++pings;
        pingedOn = std::this_thread::get_id();
        return static_cast<LRESULT>(wParam) + lParam;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PingDialog, CDialogEx)
ON_MESSAGE(WM_TEST_PING, &PingDialog::OnPing)
END_MESSAGE_MAP()

class Win32Dialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { corvid::InitDialogPlatform(corvid::res::Module()); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dialog.Create()) << "the dialog could not be created (under Wine: is there a display?)";
    }

    PingDialog m_dialog;
};

TEST_F(Win32Dialog, EveryControlOfTheTemplateIsThereWithItsText)
{
    for (const corvid::ControlTemplate& control : m_dialog.Template()->controls) {
        if (control.id < 0) continue;
        SCOPED_TRACE(control.id);
        CWnd* item = m_dialog.GetDlgItem(control.id);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->Native(), nullptr);
        EXPECT_TRUE(item->IsWindowEnabled());
        if (control.windowClass == u"Button" || control.windowClass == u"Edit") {
            CString text;
            item->GetWindowTextW(text);
            EXPECT_EQ(text, CString(control.caption));
        }
    }
    // Texts go in and come back unchanged, CJK and line breaks included.
    const CString status = u"解包中：\r\n正在处理文件：  MEDIA\\UI\\B.PNG";
    m_dialog.SetDlgItemTextW(IDC_STATUS, status);
    CString shown;
    m_dialog.GetDlgItemTextW(IDC_STATUS, shown);
    EXPECT_EQ(shown, status);
}

TEST_F(Win32Dialog, OtherThreadsReachTheDialogThroughItsHandleAndWaitForIt)
{
    const HWND handle = m_dialog.GetSafeHwnd();
    ASSERT_NE(handle, nullptr);
    std::atomic<bool> done{false};
    LRESULT answer = 0;
    std::thread worker([&] {
        SetDlgItemTextW(handle, IDC_STATUS, u"文件解压完成！");
        answer = SendMessageW(handle, WM_TEST_PING, 40, 2);
        done = true;
    });
    // The worker's calls are handled while this thread waits, never in a plain join.
    corvid::WaitServingEvents([&] { return done.load(); });
    worker.join();

    EXPECT_EQ(answer, 42);
    EXPECT_EQ(m_dialog.pings, 1);
    EXPECT_EQ(m_dialog.pingedOn, std::this_thread::get_id());
    CString status;
    m_dialog.GetDlgItemTextW(IDC_STATUS, status);
    EXPECT_EQ(status, u"文件解压完成！");

    // A handle kept after the dialog is gone reaches nothing.
    m_dialog.DestroyWindow();
    EXPECT_EQ(m_dialog.GetDlgItem(IDC_STATUS), nullptr);
    std::thread late([&] {
        answer = SendMessageW(handle, WM_TEST_PING, 1, 1);
        SetDlgItemTextW(handle, IDC_STATUS, u"迟到");
    });
    late.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(m_dialog.pings, 1);
}

TEST_F(Win32Dialog, CancelEndsTheDialogWithItsResult)
{
    // What Esc and the close box send.
    m_dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(m_dialog.IsEnded());
    EXPECT_EQ(m_dialog.Result(), IDCANCEL);
}

} // namespace
