#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tessa::ui {

// A day as the app writes every date (day sections, a link's creation): the
// day of `date` in the local time zone, with the year, the abbreviated month
// name and the day of the month in the order of `locale` ("May 1, 2024",
// "1 May 2024", "1. Mai 2024"). One form per locale, wherever it shows.
QString dayTitle(const QDateTime &date, const QLocale &locale = QLocale());

}  // namespace tessa::ui
