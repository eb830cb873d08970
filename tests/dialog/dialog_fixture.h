// What both dialog test programs need to reach the real main dialog: open it as the
// application runs it, and find its controls by identifier.
#pragma once

#include "shell/corvid_app.h"
#include "shell/corvid_dlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>
#include <QtTest>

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
    return item ? qobject_cast<W*>(item->Native()) : nullptr;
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

// The filters a picker offers, as its list of file types shows them to the user.
inline QStringList ShownFilters(const QFileDialog& picker)
{
    QStringList shown;
    const auto* types = picker.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!types) return shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    return shown;
}

// Picks the next filter in a picker's list of file types, as the Down key there does.
inline bool PickNextFilter(QFileDialog& picker)
{
    auto* types = picker.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!types) return false;
    QTest::keyClick(types, Qt::Key_Down);
    return true;
}

} // namespace corvid::test
