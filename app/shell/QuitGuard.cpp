/*
 * Composes the quit question from two independent reasons, tabs that would lose work and a failed
 * session save; showing it and acting on the answer stay with the caller.
 */
#include "app/shell/QuitGuard.h"

#include "app/base/UnsavedWorkQuestion.h"

#include <QStringList>

namespace pelidor::QuitGuard {

AlertQuestion question(const QList<UnsavedWork> &dropped, const std::optional<QString> &sessionSaveFailure)
{
    QStringList lines{dropped.isEmpty() ? QStringLiteral("Quitting discards what has not been persisted:")
                                        : QStringLiteral("Quitting discards what these tabs have not persisted:")};
    lines += UnsavedWorkQuestion::lines(dropped);
    if (sessionSaveFailure)
        lines.append(QStringLiteral("• the list of open tabs, which could not be saved (%1): the next start reopens "
                                    "the tabs saved before and keeps the texts of the others aside")
                         .arg(*sessionSaveFailure));
    // The title counts `dropped` alone: two entries and a failed save still give "2 tab(s)", the
    // failure adding just its line. PelidorApp::requestQuit() quits on answer 0, so "Discard and
    // Quit" has to stay the first button.
    return AlertQuestion{
        .title = dropped.isEmpty() ? QStringLiteral("Quit without saving the open tabs?")
                                   : QStringLiteral("Discard unsaved work in %1 tab(s)?").arg(dropped.size()),
        .text = lines.join(QLatin1Char('\n')),
        .buttons = {{QStringLiteral("Discard and Quit"), AlertButton::Role::Default},
                    {QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
        .icon = AlertQuestion::Icon::Warning,
    };
}

} // namespace pelidor::QuitGuard
