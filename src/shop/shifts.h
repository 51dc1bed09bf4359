#pragma once

#include <QString>

namespace tabel {

// The fourth "shift" is the overtime: the hours a worker works beyond his shift, with a price rule of
// their own and a row of the time sheet of their own.
constexpr int kOvertimeShift = 4;

inline bool isOvertime(int shift)
{
    return shift == kOvertimeShift;
}

// "смена 2", "переработка".
inline QString shiftName(int shift)
{
    return isOvertime(shift) ? QStringLiteral("переработка") : QStringLiteral("смена %1").arg(shift);
}

// "в смене 2", "в переработке".
inline QString inShift(int shift)
{
    return isOvertime(shift) ? QStringLiteral("в переработке") : QStringLiteral("в смене %1").arg(shift);
}

} // namespace tabel
