#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// Words as a POSIX shell reads them: quoting one word for display, and splitting the flags a user
// types as free text into argument words.
namespace ShellQuote {

// The word unchanged when every character is a letter, mark or digit of any script or one of
// "-_./=@:%+,"; "''" for the empty word; otherwise the word in single quotes, each inner single
// quote written as '\''.
QString quote(const QString &word);

// Splits at blanks, tabs and line feeds outside quotes. Single quotes keep everything literally;
// inside double quotes a backslash escapes only a double quote or a backslash; outside quotes a
// backslash takes the next character literally. Nothing when a quote is left open or the text
// ends in a backslash. Works on user-perceived characters, so CR LF is one ordinary character.
std::optional<QStringList> split(const QString &text);

} // namespace ShellQuote

} // namespace pelidor
