#pragma once

#include <QString>

namespace pelidor {

// A database that a SQL script works on by name, as PsqlScriptReader reads it.
struct ScriptDatabaseUse {
    enum class Action {
        Drops,      // DROP DATABASE
        Creates,    // CREATE DATABASE
        ConnectsTo, // \connect, \c: what follows runs there
    };
    Action action = Action::ConnectsTo;
    QString database; // as the server names it (an unquoted name in lower case), or as written
                      // where psql would fill it in (a variable, a shell command)

    friend bool operator==(const ScriptDatabaseUse &, const ScriptDatabaseUse &) = default;
};

} // namespace pelidor
