// The real pickers and message boxes, the seam that replaces them, and AfxMessageBox's way to
// the dialog's thread.
#include "platform/qt/prompts.h"

#include "platform/qt/qstring_conversion.h"

#include "platform/core/utf.h"
#include "platform/qt/dialog_window.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <string>

namespace corvid {
namespace {

std::atomic<Prompts*> g_prompts{nullptr};

// The toolkit's form of one filter: the text as written, then its patterns in parentheses of
// their own, which the toolkit reads its patterns from and, with HideNameFilterDetails, leaves
// out of what it shows. "*.*" becomes "*": it means every name on Windows, one without a dot
// ("DATA") too, while the toolkit's "*.*" wants a dot.
QString NameFilter(const CString& text, const CString& patterns)
{
    QStringList globs;
    for (const QString& pattern : ToQString(patterns).split(u';', Qt::SkipEmptyParts)) {
        const QString glob = pattern.trimmed();
        if (glob.isEmpty()) continue;
        globs << (glob == QStringLiteral("*.*") ? QStringLiteral("*") : glob);
    }
    return ToQString(text) + QStringLiteral(" (") + globs.join(u' ') + QLatin1Char(')');
}

// Where a browser with no root starts: the desktop when there is one, else the home folder.
QString DesktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QDir(desktop).exists() ? desktop : QDir::homePath();
}

// The start folder asked for, when it is still there; empty otherwise.
QString ExistingFolder(const CString& folder)
{
    if (folder.IsEmpty()) return {};
    QString path = ToQString(folder);
    path.replace(u'\\', u'/'); // both separate, as everywhere in the tool
    return QFileInfo(path).isDir() ? path : QString();
}

class MessageBoxes final : public MessageBoxSink {
public:
    int ShowMessageBox(const CString& text, UINT type) override
    {
        int answer = IDOK;
        const bool shown = CallOnThreadOf(m_context, [&] {
            MessageBoxRequest request;
            request.text = text;
            request.type = type;
            request.caption = AfxGetAppName();
            CWnd* main = AfxGetMainWnd();
            request.owner = main ? main->Native() : nullptr;
            answer = CurrentPrompts().ShowMessageBox(request);
        });
        if (!shown) {
            // The dialogs are gone (the program is ending): the text still reaches the user.
            const std::string line = Utf16ToUtf8Lossy(text) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
        return answer;
    }

private:
    CallTarget m_context; // on the dialog's thread
};

} // namespace

Prompts& CurrentPrompts()
{
    static QtPrompts real;
    Prompts* installed = g_prompts.load();
    return installed ? *installed : real;
}

Prompts* SetPrompts(Prompts* prompts) { return g_prompts.exchange(prompts); }

MessageBoxSink* DialogMessageBoxSink()
{
    // Never destroyed: a worker may still hold it while the process ends.
    static MessageBoxes* const sink = new MessageBoxes;
    return sink;
}

std::optional<CString> QtPrompts::ChooseFile(const FileDialogRequest& request)
{
    QFileDialog dialog(request.owner);
    if (!request.title.IsEmpty()) dialog.setWindowTitle(ToQString(request.title));
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const auto& [text, patterns] : request.filters) filters << NameFilter(text, patterns);
    if (!filters.isEmpty()) {
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(filters);
    }
    // Patterns match names in any case, as they do on the file systems the archives come from.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (!request.defaultExtension.IsEmpty()) dialog.setDefaultSuffix(ToQString(request.defaultExtension));
    if (const QString start = ExistingFolder(request.startFolder); !start.isEmpty()) dialog.setDirectory(start);
    if (!request.fileName.IsEmpty()) dialog.selectFile(ToQString(request.fileName));
    if (request.owner) dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return ToCString(QDir::toNativeSeparators(chosen.front()));
}

std::optional<CString> QtPrompts::ChooseFolder(const FolderDialogRequest& request)
{
    // Without an owner the browser blocks no window: it is shown modeless and waited for in a
    // local loop, so the rest of the program keeps handling its events meanwhile.
    QPointer<QFileDialog> dialog = new QFileDialog(request.owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowTitle(ToQString(request.title));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    const QString start = ExistingFolder(request.startFolder);
    dialog->setDirectory(start.isEmpty() ? DesktopFolder() : start);
    dialog->setWindowModality(request.owner ? Qt::WindowModal : Qt::NonModal);

    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, [&loop](int) { loop.quit(); });
    QObject::connect(dialog, &QObject::destroyed, &loop, [&loop] { loop.quit(); });
    dialog->show();
    loop.exec(QEventLoop::DialogExec);
    if (!dialog) return std::nullopt;

    std::optional<CString> chosen;
    if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = ToCString(QDir::toNativeSeparators(dialog->selectedFiles().front()));
    }
    delete dialog;
    return chosen;
}

int QtPrompts::ShowMessageBox(const MessageBoxRequest& request)
{
    QMessageBox::StandardButtons buttons;
    switch (request.type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MB_YESNOCANCEL: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
    default: buttons = QMessageBox::Ok; break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.type & MB_ICONMASK) {
    case MB_ICONHAND: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONASTERISK: icon = QMessageBox::Information; break;
    default:
        // A box that names no icon and has only an OK button shows the exclamation mark.
        if ((request.type & MB_TYPEMASK) == MB_OK) icon = QMessageBox::Warning;
        break;
    }
    QMessageBox box(icon, ToQString(request.caption), ToQString(request.text), buttons, request.owner);
    box.setObjectName(QStringLiteral("afxMessageBox"));
    box.setTextFormat(Qt::PlainText);
    if (request.owner) box.setWindowModality(Qt::WindowModal);
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL; // Cancel, or the box closed without an OK
    }
}

} // namespace corvid
