#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace pelidor {

// Writes JSON in the two layouts of our files. Both escape "/" as "\/" and write keys in
// sorted order (QJsonObject keeps its keys sorted; key order carries no meaning on reading).
//  - Compact: no spaces, no line breaks, no trailing newline (history, session).
//  - Pretty: two-space indent, one member per line, "key" : value (connections.json).
enum class JsonStyle { Compact, Pretty };

QByteArray writeJson(const QJsonValue &value, JsonStyle style);

} // namespace pelidor
