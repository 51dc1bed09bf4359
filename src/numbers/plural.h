#pragma once

namespace tabel {

// The Russian word form for a count: 1 строка, 2 строки, 5 строк (21 строка, 11 строк).
inline const char *pluralForm(long long n, const char *one, const char *few, const char *many)
{
    const long long lastTwo = (n < 0 ? -n : n) % 100, last = lastTwo % 10;
    if (last == 1 && lastTwo != 11)
        return one;
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return few;
    return many;
}

} // namespace tabel
