#pragma once

#include "core/models/ColumnInfo.h"

#include <QList>
#include <QStringList>

namespace pelidor {

// The columns that INSERT statements of a table's rows name, so that the rows load back into a
// table of the same definition: every column but the generated ones, whose values the server
// computes and refuses to be given. An identity ALWAYS column refuses a given value too, unless
// the statement overrides the system value: its values are kept that way. A column given more
// than once (a result that shows it twice) is named once, where it first appears.
struct InsertColumns {
    QStringList names{};          // in the order given
    QList<qsizetype> positions{}; // of each name among the columns given
    bool overridingSystemValue = false;

    static InsertColumns of(const QList<ColumnInfo> &columns);

    friend bool operator==(const InsertColumns &, const InsertColumns &) = default;
};

} // namespace pelidor
