// Looking up the program's resources by identifier.
#include "platform/ui/resource_module.h"

#include <atomic>

namespace {

// Lookups scan a module's spans by identifier, while one atomic pointer names the module in use;
// the module is not owned and must outlive its users.
std::atomic<HINSTANCE> g_resourceModule{nullptr};

// A linear search: of duplicate identifiers the first wins, and the result points into the span's
// own storage.
template <class T>
const T* FindById(std::span<const T> items, int id)
{
    for (const T& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

} // namespace

const corvid::DialogTemplate* corvid::ResourceModule::FindDialog(int id) const { return FindById(dialogs, id); }
const corvid::ImageResource* corvid::ResourceModule::FindIcon(int id) const { return FindById(icons, id); }
const corvid::ImageResource* corvid::ResourceModule::FindBitmap(int id) const { return FindById(bitmaps, id); }

HINSTANCE AfxGetResourceHandle() { return g_resourceModule.load(); }
void AfxSetResourceHandle(HINSTANCE module) { g_resourceModule.store(module); }
