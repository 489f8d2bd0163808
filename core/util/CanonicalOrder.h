#pragma once

#include <QByteArray>
#include <QString>

namespace pelidor {

// Text order as the user expects it from generated SQL: canonically equivalent texts are equal,
// and characters compare by code point (QString's own comparison goes by UTF-16 unit, which
// puts supplementary-plane characters before U+E000…U+FFFF).
//
// The key is the UTF-8 form of the text's NFC form, whose byte order is code-point order.
// Build it once per item when sorting many.
QByteArray canonicalOrderKey(const QString &text);
bool canonicallyLess(const QString &a, const QString &b);

} // namespace pelidor
