#pragma once

#include "core/externaltools/ExternalToolStopping.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace pelidor {

// One fully prepared run of a client program, shown to the user before it runs and then run
// unchanged: the arguments are handed to the program one word each, with no shell in between.
struct ExternalToolCommand {
    QString executable; // absolute path
    QStringList arguments;
    // Added to (or replacing) the application's own environment for this run. It may hold the
    // password, so it is never shown, copied or logged.
    QMap<QString, QString> environment;
    // How a cancel asks the program to stop.
    ExternalToolStopping stopping = ExternalToolStopping::Terminate;

    // The executable and the arguments, each quoted for a POSIX shell, joined by blanks; the
    // environment is left out.
    QString displayString() const;

    friend bool operator==(const ExternalToolCommand &, const ExternalToolCommand &) = default;
};

} // namespace pelidor
