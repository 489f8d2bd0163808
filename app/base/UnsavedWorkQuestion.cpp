/*
 * Words the warning shown before unsaved work is dropped; question() puts the lead above what
 * lines() lists.
 */
#include "app/base/UnsavedWorkQuestion.h"

namespace pelidor::UnsavedWorkQuestion {

QStringList lines(const QList<UnsavedWork> &dropped)
{
    QStringList lines;
    for (const UnsavedWork &work : dropped.mid(0, listedTabLimit)) {
        const QString tab = work.connectionName.isEmpty()
                                ? work.tabTitle
                                : QStringLiteral("%1 › %2").arg(work.connectionName, work.tabTitle);
        // Both texts go in through one arg() call, so a "%2" inside a title stays as it is.
        lines.append(QStringLiteral("• %1: %2").arg(tab, work.heldText()));
    }
    // With 12 tabs, ten are named and the last line reads "and 2 more tab(s)".
    if (dropped.size() > listedTabLimit)
        lines.append(QStringLiteral("and %1 more tab(s)").arg(dropped.size() - listedTabLimit));
    return lines;
}

AlertQuestion question(const QList<UnsavedWork> &dropped, const QString &lead, const QString &discard)
{
    // The title counts every dropped tab, including those not named.
    return AlertQuestion{
        .title = QStringLiteral("Discard unsaved work in %1 tab(s)?").arg(dropped.size()),
        .text = (QStringList{lead} + lines(dropped)).join(QLatin1Char('\n')),
        .buttons = {{discard, AlertButton::Role::Default}, {QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
        .icon = AlertQuestion::Icon::Warning,
    };
}

} // namespace pelidor::UnsavedWorkQuestion
