#pragma once

#include "reportengine/document.h"

#include <QString>

#include <QList>

namespace tabel {

struct HistoryLine;

// The history of a period as it prints: a line's heading, then each of its changes and its note on
// a row of its own (the pages do not wrap long texts). title and filter head the pages.
report::Document prepareHistoryReport(const QList<HistoryLine> &lines, const QString &title,
                                      const QString &filter);

} // namespace tabel
