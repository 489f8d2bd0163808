#pragma once

#include "core/driver/KeptSetting.h"
#include "core/sql/SettingChange.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The session settings that a PostgreSQL session keeps in fixed forms for the user's statements,
// and how the server reads a value of each, so that a statement that would set one away from its
// form is known before it runs. The forms: client_encoding UTF8 (what the program writes and
// reads), DateStyle's output ISO (its field order is the user's), IntervalStyle postgres, and
// an extra_float_digits that prints floats exactly. Pure functions; any thread may call them.
namespace pelidor::PostgresKeptSettings {

// What judging a session's statements needs to know of the session.
struct Session {
    // As libpq reports it (150004 for 15.4).
    int serverVersion = 0;
    // The kept settings whose defaults (what RESET returns to) are not their kept forms, each
    // with that default, by the setting's name as the server spells it.
    QHash<QString, QString> offDefaults{};
};

// The kept setting's name as the server spells it, for a setting's name in any case; none for a
// setting that is not kept.
std::optional<QString> keptName(const QString &name);

// What a session keeps the setting `name` (as the server spells it) at, in words.
QString keptForm(const QString &name, int serverVersion);

// The least extra_float_digits that prints floats exactly on a server of this version: 1 since
// version 12 (every value above 0 prints the shortest exact text), 3 before.
int leastExactFloatDigits(int serverVersion);

// The kept settings that `change` would set away from their kept forms, each with the value it
// would set (none when it is known only as the statement runs). A value is read as the server
// reads it; one the server would refuse (an unknown word, a number out of range) is left to the
// server's own error, except for client_encoding, which runs only when it names UTF8.
QList<KeptSetting> settingsSetAway(const SettingChange &change, const Session &session);

} // namespace pelidor::PostgresKeptSettings
