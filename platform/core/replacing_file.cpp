// What ReplacingFile does alike on every system: where its temporary file is made, and how it
// is closed, renamed, removed or handed over. Creating and locking the temporary file, the
// rename that refuses to replace and the hold are the system's (posix/ or win32/ file.cpp).
#include "platform/core/file.h"

#include "platform/core/detail.h"

#include <cerrno>
#include <utility>

// Data goes to a temporary file beside its target, and a single rename then gives it the final
// name. Create() sets up the temporary and its hold; Commit(), CommitIfNew() or Detach() closes it
// and, on success, ends this object's claim. An empty m_tempName means nothing is left to remove,
// so the Discard() run here leaves a committed file alone.
ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Create(const CString& finalPath)
{
    Discard();
    std::string name;
    FolderHandle folder;
    try {
        folder = FolderHandle::OpenParent(finalPath, &name);
    } catch (const CFileException& e) {
        // Other failures are relabelled "create" with the path the caller gave, keeping the
        // system's error and reason.
        if (e.Operation() == "convert") throw;
        throw CFileException(finalPath, "create", e.OsError(), e.Reason());
    }
    CreateIn(std::move(folder), name, finalPath);
}

void ReplacingFile::Create(const FolderHandle& folder, const CString& name, const CString& shownPath)
{
    Discard();
    const std::string native = NativePath(name);
    if (native.empty() || native == "." || native == ".." || native.find('/') != std::string::npos) {
        throw CFileException(shownPath, "create", EINVAL);
    }
    CreateIn(folder.Share(), native, shownPath);
}

void ReplacingFile::CreateIn(FolderHandle folder, const std::string& name, const CString& shownPath)
{
    std::string tempName;
    const NativeHandle fd = corvid::detail::CreateTemporary(folder, name, shownPath, tempName);
    TakeHold(fd);

    m_file.m_fd = fd;
    m_file.m_path = shownPath;
    m_folder = std::move(folder);
    m_finalPath = shownPath;
    m_finalName = name;
    m_tempName = tempName;
}

bool ReplacingFile::CommitIfNew()
{
    if (m_unnamed) return CommitUnnamed();
    CloseFinished();
    try {
        // When the name is taken, the closed temporary and its hold stay, so the caller can still
        // Commit() over it or Discard().
        if (!RenameIfNew()) return false;
    } catch (...) {
        Discard();
        throw;
    }
    m_tempName.clear();
    m_hold.Release();
    return true;
}

void ReplacingFile::CloseFinished()
{
    if (m_unnamed) NameUnnamed();
    if (m_tempName.empty()) throw CFileException(m_finalPath, "rename", 0, "no file to commit");
    try {
        // Closing comes before the rename so that a file whose close failed never replaces the old
        // one.
        m_file.Close();
    } catch (...) {
        Discard();
        throw;
    }
}

void ReplacingFile::Commit()
{
    CloseFinished();
    try {
        m_folder.Rename(m_tempName, m_finalName, m_finalPath);
    } catch (...) {
        Discard();
        throw;
    }
    m_tempName.clear();
    m_hold.Release();
}

void ReplacingFile::Discard() noexcept
{
    m_file.Abort();
    m_unnamed = false;
    if (!m_tempName.empty()) {
        m_folder.Remove(m_tempName);
        m_tempName.clear();
    }
    m_hold.Release();
}

// Unlike Discard(), leaves the file on disk under its temporary name.
void ReplacingFile::Forget() noexcept
{
    m_file.Abort();
    m_unnamed = false;
    m_tempName.clear();
    m_hold.Release();
}

ReplacingFile::Detached ReplacingFile::Detach()
{
    CloseFinished();
    Detached detached{std::move(m_folder), std::move(m_tempName), std::move(m_finalName), m_finalPath,
                      std::move(m_hold)};
    // A moved-from string may keep its text; without this, a later Discard() could remove the file
    // now handed over.
    m_tempName.clear();
    return detached;
}
