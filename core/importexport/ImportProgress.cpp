/*
 * Words the counts of an import, while it runs and once it has ended. Both methods look at the
 * rule first: its count may happen to equal the rows read, and would then pass for rows stored in
 * the table.
 */
#include "core/importexport/ImportProgress.h"

namespace pelidor {

QString ImportProgress::counterText() const
{
    if (insertsReplacedByRule)
        return QStringLiteral("%1 rows read; the table's rule reported %2 inserted").arg(rowsRead).arg(rowsImported);
    // With 400 rows read and 350 stored this does not hold, and the text is “350 rows imported of
    // 400 read”.
    if (rowsImported == rowsRead)
        return QStringLiteral("%1 rows imported").arg(rowsImported);
    return QStringLiteral("%1 rows imported of %2 read").arg(rowsImported).arg(rowsRead);
}

QString ImportProgress::summary(const QString &target) const
{
    // The rule's INSERT went wherever the rule sends its rows: its count is no count of the table.
    if (insertsReplacedByRule) {
        // The target stands in the text twice; the one arg() call fills both.
        return QStringLiteral("Read %1 row(s); a rule on %2 replaces its inserts, and the server reported %3 "
                              "row(s) inserted by the rule, not necessarily into %2.")
            .arg(QString::number(rowsRead), target, QString::number(rowsImported));
    }
    if (rowsImported == rowsRead)
        return QStringLiteral("Imported %1 row(s) into %2.").arg(QString::number(rowsImported), target);
    return QStringLiteral("Imported %1 of the %2 row(s) read into %3: the table's triggers or rules skipped or "
                          "redirected the others.")
        .arg(QString::number(rowsImported), QString::number(rowsRead), target);
}

} // namespace pelidor
