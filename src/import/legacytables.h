#pragma once

#include "data/locks.h"

#include <QString>

#include <optional>
#include <vector>

namespace tabel::legacy {

// How a legacy value is written into its target column. A value the source does not have is written
// as null (refused where the column takes none), never as 0; a text as an empty text.
enum class Copy {
    Integer,         // 32-bit integer
    Floating,        // double, at most 10^15 either way
    Text,            // empty → ''
    NullableInteger, // as Integer (the entry's hours)
    Date,            // the date of a date-and-time
    Timestamp,       // date and time to the second
};

struct Field
{
    QString name; // as the target names it; the source's is matched without regard to letter case
    Copy copy;
};

// Where the legacy table is read: the legacy data source, or the program's own connection.
enum class Origin { Legacy, Shared };

// Replace: the target's rows with a positive id are deleted and the source's written. AddAbsent:
// only the source rows whose id the target lacks are written, nothing is deleted (the enterprise's
// goods, which the shop does not own). Either way the target's rows of id 0 and below are its own: a
// source row of such an id is left out on every run, and named.
enum class Write { Replace, AddAbsent };

struct Table
{
    QString source;   // legacy table name, also the status line's
    QString target;   // schema-qualified
    QString keyTable; // the table whose id sequence follows the copied ids
    std::vector<Field> fields;
    bool sortedById;
    Origin origin;
    Write write;
    std::optional<locks::BookId> book; // the reference book whose writers wait for the import

    // Whether its rows are known by an id (its first field).
    bool keyed() const { return fields.front().name == QLatin1String("id"); }
};

// The seven tables, in the order they are imported.
const std::vector<Table> &tables();

} // namespace tabel::legacy
