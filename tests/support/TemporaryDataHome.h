#pragma once

#include "support/ScopedEnvironment.h"

#include <QString>
#include <QTemporaryDir>

namespace pelidor::test {

// Points the user's data directory (XDG_DATA_HOME) at a fresh temporary directory for as long
// as it lives, then restores what was set before.
class TemporaryDataHome
{
public:
    TemporaryDataHome() = default;
    TemporaryDataHome(const TemporaryDataHome &) = delete;
    TemporaryDataHome &operator=(const TemporaryDataHome &) = delete;

    bool isValid() const { return m_home.isValid(); }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    ScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_home.path()};
};

} // namespace pelidor::test
