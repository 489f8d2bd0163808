#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace pelidor {

// Why a private-key file cannot be used. Describes itself with the file's path; never with key
// material or the passphrase.
class SSHKeyFileError : public std::exception
{
public:
    enum class Kind { Unsupported, NeedsPassphrase, BadPassphraseOrCorrupt };

    // Carries the whole message.
    static SSHKeyFileError unsupported(QString message);
    static SSHKeyFileError needsPassphrase(QString path);
    static SSHKeyFileError badPassphraseOrCorrupt(QString path);

    Kind kind() const { return m_kind; }
    // The message of Unsupported, the path of the other two.
    const QString &text() const { return m_text; }
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const SSHKeyFileError &a, const SSHKeyFileError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    SSHKeyFileError(Kind kind, QString text);

    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};

} // namespace pelidor
