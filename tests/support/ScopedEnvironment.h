#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace pelidor::test {

// Sets an environment variable for as long as it lives, then restores what was set before.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QString &value)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_hadValue(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }

    ~ScopedEnvironment()
    {
        if (m_hadValue)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_hadValue;
};

} // namespace pelidor::test
