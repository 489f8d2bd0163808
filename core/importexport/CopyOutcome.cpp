/*
 * Words the message for a copy with cut cells; whether text is present picks between the refusal
 * and the warning.
 */
#include "core/importexport/CopyOutcome.h"

#include <QStringList>

namespace pelidor {

std::optional<QString> CopyOutcome::note() const
{
    // Cut cells alone decide whether there is a note: an outcome without text but with no cut
    // cells gives none.
    if (cutCells.isEmpty())
        return std::nullopt;
    // A long list would bury the sentence; the first cells tell where to look.
    constexpr qsizetype named = 10;
    QStringList cells;
    for (qsizetype i = 0; i < cutCells.size() && i < named; ++i)
        cells.append(QStringLiteral("row %1, column \"%2\"").arg(cutCells[i].row + 1).arg(cutCells[i].column));
    QString list = cells.join(QStringLiteral("; "));
    // With 12 cut cells, ten are named and the list ends in "; and 2 more".
    if (cutCells.size() > named)
        list += QStringLiteral("; and %1 more").arg(cutCells.size() - named);
    return (isRefused() ? QStringLiteral("Nothing was copied: these cells are cut in the grid and their whole values "
                                         "could not be read: ")
                        : QStringLiteral("Copied with cut values as the grid shows them: these cells could not be "
                                         "read whole: "))
           + list + QLatin1Char('.');
}

} // namespace pelidor
