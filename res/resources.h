// The program's resources: dialog template 102 with its initialisation data, icon 128,
// bitmap 129 and the version information, for AfxSetResourceHandle.
#pragma once

#include "platform/ui/resource_module.h"

namespace corvid::res {

// The module's resources; valid for the whole process.
HINSTANCE Module();

} // namespace corvid::res
