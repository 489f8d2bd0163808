#include "core/ssh/SSHKeyFileError.h"

namespace pelidor {

SSHKeyFileError::SSHKeyFileError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_what(errorDescription().toUtf8())
{}

SSHKeyFileError SSHKeyFileError::unsupported(QString message)
{
    return SSHKeyFileError(Kind::Unsupported, std::move(message));
}

SSHKeyFileError SSHKeyFileError::needsPassphrase(QString path)
{
    return SSHKeyFileError(Kind::NeedsPassphrase, std::move(path));
}

SSHKeyFileError SSHKeyFileError::badPassphraseOrCorrupt(QString path)
{
    return SSHKeyFileError(Kind::BadPassphraseOrCorrupt, std::move(path));
}

QString SSHKeyFileError::errorDescription() const
{
    switch (m_kind) {
    case Kind::Unsupported:
        return m_text;
    case Kind::NeedsPassphrase:
        return QStringLiteral("the key at ") + m_text + QStringLiteral(" is encrypted \u2014 a passphrase is required");
    case Kind::BadPassphraseOrCorrupt:
        return QStringLiteral("cannot decrypt the key at ") + m_text
               + QStringLiteral(" \u2014 wrong passphrase, or the file is corrupt");
    }
    Q_UNREACHABLE();
}

} // namespace pelidor
