#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace pelidor::test {

// Points HOME at a fresh temporary directory (with an empty .ssh folder) for as long as it
// lives, then restores what was set before.
class TemporaryHome
{
public:
    TemporaryHome() : m_saved(qgetenv("HOME"))
    {
        QDir(m_home.path()).mkpath(QStringLiteral(".ssh"));
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }

    ~TemporaryHome() { qputenv("HOME", m_saved); }

    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
};

} // namespace pelidor::test
