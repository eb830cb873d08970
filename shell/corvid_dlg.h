// CCorvidDlg: the main dialog (template 102) with its browse commands and the unpack worker's
// busy message. The Unpack and Pack command handlers are members too, defined with their
// commands (unpack/, pack/).
#pragma once

#include "platform/qt/dialog.h"

class CCorvidDlg : public CDialogEx {
public:
    explicit CCorvidDlg(CWnd* pParent = nullptr);
    ~CCorvidDlg() override = default;

    BOOL OnInitDialog() override;

    // The application icon, shared by the window, its minimised drawing and dragging.
    HICON Icon() const { return m_hIcon; }

protected:
    HICON m_hIcon;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    LRESULT OnUnpackState(WPARAM wParam, LPARAM lParam);
    void OnBrowseFolder();
    void OnBrowseFile();

    DECLARE_MESSAGE_MAP()
};
