/*
 * Quotes each word separately before joining, so an argument that holds a blank still reads as one
 * word.
 */
#include "core/externaltools/ExternalToolCommand.h"

#include "core/externaltools/ShellQuote.h"

namespace pelidor {

QString ExternalToolCommand::displayString() const
{
    QStringList words{ShellQuote::quote(executable)};
    for (const QString &argument : arguments)
        words.append(ShellQuote::quote(argument));
    return words.join(QLatin1Char(' '));
}

} // namespace pelidor
