#pragma once

#include <QString>

namespace tabel {

// Names in the order a Russian reader expects: letter case aside, ё as е (Фёдоров before Фролов), the
// Russian alphabet's order; names equal that way by their spelling. Negative, 0 or positive.
int compareRussianNames(const QString &a, const QString &b);

} // namespace tabel
