#pragma once

#include "core/persistence/SecretKind.h"

#include <QJsonValue>
#include <QList>

#include <optional>

namespace pelidor {

// Which secrets of a connection the program saved in the keyring, as connections.json tells it
// beside the record ("savedSecrets": the kinds' raw texts): known exactly, none included, or
// unknown for a record the file does not tell it of (one written before the file told it, or by
// hand), whose keyring may hold any. Known, the keyring is asked only of the secrets saved: a
// connection without any is connected, shown, duplicated and deleted without a keyring.
class SavedSecrets
{
public:
    SavedSecrets() = default; // unknown
    static SavedSecrets unknown() { return {}; }
    static SavedSecrets none() { return known({}); }
    static SavedSecrets known(const QList<SecretKind> &kinds);

    bool isKnown() const { return m_known.has_value(); }
    // Whether the keyring may hold the connection's secret of that kind.
    bool mayHave(SecretKind kind) const { return !m_known || m_known->contains(kind); }
    // Those it may hold, in the order of allSecretKinds: every kind when unknown.
    QList<SecretKind> kinds() const;
    // Known to have none: nothing of the connection is in the keyring.
    bool isNone() const { return m_known && m_known->isEmpty(); }

    // What a file may hold under the key: an array of the raw texts of kinds, and anything else
    // (absent, null, another type, a text that names no kind this program knows) is unknown, so
    // no file becomes unreadable for it. A list with a text it cannot read (mistyped, or of a
    // later program) does not say which of its own kinds were saved: taken as it stands, it
    // would hide a saved secret from every connect and leave it in the keyring after a delete.
    static SavedSecrets fromJson(const QJsonValue &value);
    // Only for a known one: an unknown one is written as no key.
    QJsonValue toJson() const;

    friend bool operator==(const SavedSecrets &, const SavedSecrets &) = default;

private:
    std::optional<QList<SecretKind>> m_known; // in the order of allSecretKinds
};

} // namespace pelidor
