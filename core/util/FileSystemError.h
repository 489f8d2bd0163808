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
    explicit FileSystemError(QString description, QString reason = {});

    const QString &description() const { return m_description; }
    // What went wrong, without the path: the system's own words ("No space left on device") or
    // the check that refused ("it is a folder"). Empty when the description says it all.
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QString m_reason;
    QByteArray m_what;
};

} // namespace pelidor
