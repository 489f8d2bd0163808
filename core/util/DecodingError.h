#pragma once

#include <QString>
#include <QStringList>

#include <exception>

namespace pelidor {

// A stored JSON document did not have the expected form. Carries the path of keys (and array
// indices) to the fault, so a message can name where a file went wrong.
class DecodingError : public std::exception
{
public:
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };

    DecodingError(Kind kind, QStringList codingPath, QString debugDescription);

    Kind kind() const { return m_kind; }
    const QStringList &codingPath() const { return m_codingPath; }
    const QString &debugDescription() const { return m_debugDescription; }
    // "<debug description> (at a.b.0.c)", or the description alone at the top level.
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QStringList m_codingPath;
    QString m_debugDescription;
    QByteArray m_what;
};

} // namespace pelidor
