#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pelidor {

// Decodes bytes as UTF-8, refusing anything that is not valid UTF-8 (no replacement characters;
// a leading byte-order mark is kept as a character).
std::optional<QString> decodeStrictUtf8(QByteArrayView bytes);

// The bytes inside a PEM-style armour: the text split at every kind of line break, empty lines
// and lines beginning with "-----" dropped, the rest joined and base64-decoded with characters
// outside the base64 alphabet skipped. None when what remains is not whole base64 groups.
std::optional<QByteArray> decodeArmouredBody(const QString &text);

// Overwrites a buffer that held key material or a passphrase before it is released.
void wipe(QByteArray &bytes);
void wipe(QString &text);

} // namespace pelidor
