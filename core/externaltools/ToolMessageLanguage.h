#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace pelidor {

// The language a client program writes its own messages in. It follows the locale the program
// is given (LC_ALL, LC_MESSAGES, LANG and gettext's LANGUAGE), whereas the server's messages
// follow the server's lc_messages, which a client sets only as a superuser.
namespace ToolMessageLanguage {

// The variables to add to `environment` so that a program started with it writes its own
// messages untranslated, while every other locale category (the encoding above all) stays as
// `environment` sets it: LC_MESSAGES "C". LC_ALL outranks LC_MESSAGES, so a non-empty LC_ALL is
// emptied (an empty variable counts as unset) and its locale goes to LANG and to each LC_
// variable set, as it did. LANGUAGE is emptied as well.
QMap<QString, QString> untranslated(const QProcessEnvironment &environment);

} // namespace ToolMessageLanguage

} // namespace pelidor
