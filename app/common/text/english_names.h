#pragma once
// The names of the week's days in the program's English wording, whatever the person's
// locale (QLocale's names for "en_US"; the months are englishMonthName in time_text.h).

#include <QLocale>
#include <QString>

namespace qm {

// "Monday" ... "Sunday" (Qt's 1 to 7; "Mon" ... "Sun" short, "M" ... "S" narrow); empty
// outside 1 to 7.
QString englishDayName(int dayOfWeek, QLocale::FormatType format = QLocale::LongFormat);

} // namespace qm
