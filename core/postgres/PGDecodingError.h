#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace pelidor {

// A result value that cannot be read as the type a catalog or set-up statement asked for (a
// NULL where a text is required, say). It is not a DBError: it passes to the caller unchanged.
class PGDecodingError : public std::exception
{
public:
    explicit PGDecodingError(const QString &message) : m_message(message.toUtf8()) {}

    const char *what() const noexcept override { return m_message.constData(); }

private:
    QByteArray m_message;
};

} // namespace pelidor
