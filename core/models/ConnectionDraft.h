#pragma once

#include "core/models/ConnectionConfig.h"
#include "core/models/EnvironmentTag.h"
#include "core/models/SSHAuthChoice.h"
#include "core/models/SecretValues.h"
#include "core/models/TLSMode.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// The editable form of a saved connection behind the connection sheet. Numbers are held as
// typed, the SSH fields are kept while SSH is switched off, and the secrets typed into the
// form travel with it, never into the record it makes.
struct ConnectionDraft {
    QUuid id = QUuid::createUuid();
    QString name;
    QString host = QStringLiteral("localhost");
    QString portText = QStringLiteral("5432");
    QString database;
    QString user;
    TLSMode tlsMode = TLSMode::Prefer;
    std::optional<QString> colorHex;
    EnvironmentTag environmentTag = EnvironmentTag::Local;
    bool isPinned = false;
    bool useSSH = false;
    QString sshHost;
    QString sshPortText = QStringLiteral("22");
    QString sshUser;
    SSHAuthChoice sshAuth = SSHAuthChoice::Automatic;
    QString sshKeyPath; // used with SSHAuthChoice::KeyFile only
    SecretValues secretValues;

    // A new form with a fresh id.
    ConnectionDraft() = default;
    // The form of a saved record; the secrets are not part of it and stay empty.
    explicit ConnectionDraft(const ConnectionConfig &config);

    // The first problem of the form, as shown under it; none when the form is complete.
    std::optional<QString> validationError() const;

    // The record to save, with its texts trimmed; none while the form is not valid. The SSH
    // fields are carried only when SSH is on.
    std::optional<ConnectionConfig> makeConfig() const;

    // Fills host, port, database, user and TLS mode from a connection URL, and its password
    // into the secrets. Everything the URL does not carry keeps its value. False, with nothing
    // changed, when the text is not a connection URL.
    bool applyURL(const QString &text);
    // The same, read against `base`, the form as it stood before the URL was edited: each of
    // those fields the URL does not carry takes its value in `base`, so a part typed and then
    // taken out of the URL leaves no trace in the form. Every other field keeps its value.
    bool applyURL(const QString &text, const ConnectionDraft &base);

    // The form as a "postgresql://user@host:port/database" URL, each part only when it is
    // filled in (and the port only when valid); "" without a host or when no URL can be
    // formed. Never a password or a TLS mode.
    QString urlRepresentation() const;

    friend bool operator==(const ConnectionDraft &, const ConnectionDraft &) = default;
};

} // namespace pelidor
