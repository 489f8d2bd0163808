#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace pelidor::test {

// Points the user's data directory (XDG_DATA_HOME) at a fresh temporary directory for as long
// as it lives, then restores what was set before.
class TemporaryDataHome
{
public:
    TemporaryDataHome() : m_saved(qgetenv("XDG_DATA_HOME")), m_hadValue(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }

    ~TemporaryDataHome()
    {
        if (m_hadValue)
            qputenv("XDG_DATA_HOME", m_saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    TemporaryDataHome(const TemporaryDataHome &) = delete;
    TemporaryDataHome &operator=(const TemporaryDataHome &) = delete;

    bool isValid() const { return m_home.isValid(); }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
    bool m_hadValue;
};

} // namespace pelidor::test
