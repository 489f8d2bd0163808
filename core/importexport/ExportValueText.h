#pragma once

#include "core/util/Instant.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace pelidor::ExportValueText {

// Export files are UTF-8 built in one growing buffer; these append to it without making a
// QString or QByteArray per value.

// Appends the UTF-8 form of a text (a lone surrogate becomes U+FFFD).
void appendUtf8(QByteArray &out, QStringView text);

// "0x" and two lower-case hex digits per byte, as bytes display.
void appendHexBytes(QByteArray &out, const QByteArray &bytes);

// A timestamp as export files write it in CSV and JSON: ISO 8601 in UTC, "2024-01-02T03:04:05Z"
// for a whole second, otherwise with the fraction's digits up to microseconds and without
// trailing zeros ("2024-01-02T03:04:05.25Z"), so the file keeps the value the server holds.
QString timestampText(Instant at);
void appendTimestamp(QByteArray &out, Instant at);

} // namespace pelidor::ExportValueText
