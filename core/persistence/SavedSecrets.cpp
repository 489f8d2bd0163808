/*
 * Builds the value that says which secrets were saved and carries it to and from JSON, with
 * known() as the one place that orders the list, so that fromJson() and direct callers end up with
 * comparable values.
 */
#include "core/persistence/SavedSecrets.h"

#include <QJsonArray>

namespace pelidor {

SavedSecrets SavedSecrets::known(const QList<SecretKind> &kinds)
{
    SavedSecrets saved;
    // Engaged before the loop, so an empty input gives a known value with no secrets and not an
    // unknown one.
    saved.m_known.emplace();
    for (const SecretKind kind : allSecretKinds) {
        // Walking allSecretKinds drops duplicates and the caller's order.
        if (kinds.contains(kind))
            saved.m_known->push_back(kind);
    }
    return saved;
}

QList<SecretKind> SavedSecrets::kinds() const
{
    return m_known.value_or(QList<SecretKind>(allSecretKinds.begin(), allSecretKinds.end()));
}

SavedSecrets SavedSecrets::fromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return unknown();
    QList<SecretKind> kinds;
    for (const QJsonValue &element : value.toArray()) {
        const std::optional<SecretKind> kind = element.isString() ? secretKindFromRawValue(element.toString())
                                                                  : std::nullopt;
        if (!kind)
            return unknown();
        kinds.push_back(*kind);
    }
    return known(kinds);
}

QJsonValue SavedSecrets::toJson() const
{
    // Inserting Undefined into a QJsonObject leaves no such key.
    if (!m_known)
        return QJsonValue::Undefined;
    QJsonArray raw;
    for (const SecretKind kind : *m_known)
        raw.append(rawValue(kind));
    return raw;
}

} // namespace pelidor
