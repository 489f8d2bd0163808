#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace pelidor {

// The user-perceived characters (extended grapheme clusters) of a text, as views into it. A
// delimiter followed by a combining mark is one character, not the delimiter.
QList<QStringView> graphemeClusters(QStringView text);

// The first `cap` grapheme clusters of a text, or nothing when it has no more than `cap`.
// Segments only a prefix a little past cap + 1 clusters, so a huge text is not walked whole.
std::optional<QString> truncatedToGraphemes(const QString &text, int cap);

} // namespace pelidor
