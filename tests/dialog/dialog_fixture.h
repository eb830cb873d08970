// What both dialog test programs need to reach the real main dialog: open it as the
// application runs it, and find its controls by identifier.
#pragma once

#include "shell/corvid_app.h"
#include "shell/corvid_dlg.h"

#include <QAbstractItemView>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace corvid::test {

// The main dialog as the application runs it: created, initialised, shown, main window of `app`.
inline std::unique_ptr<CCorvidDlg> OpenMainDialog(CCorvidApp& app)
{
    auto dlg = std::make_unique<CCorvidDlg>();
    if (!dlg->Create()) return nullptr;
    app.m_pMainWnd = dlg.get();
    return dlg;
}

// A control of the dialog as its Qt widget, or null when it is not there or of another kind.
template <class W = QWidget>
W* Item(const CCorvidDlg& dlg, int id)
{
    CWnd* item = dlg.GetDlgItem(id);
    return item ? qobject_cast<W*>(item->Widget()) : nullptr;
}

// A control's text as the dialog's handlers read it.
inline CString Text(const CCorvidDlg& dlg, int id)
{
    CString text;
    dlg.GetDlgItemTextW(id, text);
    return text;
}

// The names a picker's list shows now, sorted.
inline QStringList ListedNames(const QAbstractItemView& list)
{
    QStringList names;
    const QModelIndex root = list.rootIndex();
    for (int row = 0; row < list.model()->rowCount(root); ++row) {
        names << list.model()->index(row, 0, root).data().toString();
    }
    names.sort();
    return names;
}

} // namespace corvid::test
