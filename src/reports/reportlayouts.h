#pragma once

#include "reportengine/layout.h"

namespace tabel {

// A layout of the program's printed reports by its file name ("paystatement.json"): resources of
// this static library, registered at the first call.
report::Layout reportLayout(const QString &file);

} // namespace tabel
