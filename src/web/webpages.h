#pragma once

#include "web/workermonth.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace tabel {

// The worker's page as HTML: every text from the database escaped and isolated from the page's
// direction, no script anywhere, the chart drawn in the page as SVG.

// &, <, >, " and ' as entities; control characters but tab and line ends dropped.
QString htmlEscaped(const QString &text);

QByteArray loginPage(const QString &csrf, const QString &message, const QString &login = QString());
QByteArray passwordPage(const QString &csrf, const QString &message);
// months: the months to choose from, newest first.
QByteArray monthPage(const WorkerMonth &month, const QList<QDate> &months, const QString &csrf);
QByteArray messagePage(const QString &title, const QString &text, bool withLoginLink = true);
// The sums by day as bars, one per day of the month.
QString monthChart(const WorkerMonth &month);
QByteArray styleSheet();

// "ноябрь 2026".
QString monthName(const QDate &month);

} // namespace tabel
