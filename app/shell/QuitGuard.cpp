#include "app/shell/QuitGuard.h"

#include <QStringList>

namespace pelidor::QuitGuard {

AlertQuestion question(const QList<UnsavedWork> &dropped)
{
    QStringList lines{QStringLiteral("Quitting discards what these tabs have not persisted:")};
    for (const UnsavedWork &work : dropped.mid(0, listedTabLimit))
        lines.append(QStringLiteral("• %1 › %2: %3").arg(work.connectionName, work.tabTitle, work.heldText()));
    if (dropped.size() > listedTabLimit)
        lines.append(QStringLiteral("and %1 more tab(s)").arg(dropped.size() - listedTabLimit));
    return AlertQuestion{
        .title = QStringLiteral("Discard unsaved work in %1 tab(s)?").arg(dropped.size()),
        .text = lines.join(QLatin1Char('\n')),
        .buttons = {{QStringLiteral("Discard and Quit"), AlertButton::Role::Default},
                    {QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
        .icon = AlertQuestion::Icon::Warning,
    };
}

} // namespace pelidor::QuitGuard
