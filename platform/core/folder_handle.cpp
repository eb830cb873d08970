// What FolderHandle does alike on every system: handles that share one open folder. Opening,
// syncing and the calls on names below it are the system's (posix/ or win32/ folder_handle.cpp).
#include "platform/core/folder_handle.h"

#include <utility>

FolderHandle::~FolderHandle() = default;

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : m_open(std::move(other.m_open)), m_fd(std::exchange(other.m_fd, kNoHandle)), m_path(std::move(other.m_path))
{
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        m_open = std::move(other.m_open);
        m_fd = std::exchange(other.m_fd, kNoHandle);
        m_path = std::move(other.m_path);
    }
    return *this;
}

FolderHandle FolderHandle::Share() const
{
    FolderHandle shared;
    shared.m_open = m_open;
    shared.m_fd = m_fd;
    shared.m_path = m_path;
    return shared;
}

void FolderHandle::Close() noexcept
{
    m_open.reset();
    m_fd = kNoHandle;
}
