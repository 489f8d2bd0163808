#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace pelidor {

// A file or directory operation failed. Passed on to callers unchanged (never turned into a
// DBError); its description names the path and the system's reason.
class FileSystemError : public std::exception
{
public:
    explicit FileSystemError(QString description);

    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace pelidor
