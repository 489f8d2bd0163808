/*
 * Maps a text to its paragraph-separator form while recording where each position came from, then
 * uses that record to splice an edit back between untouched stretches of the original.
 */
#include "core/util/ParagraphText.h"

#include <QList>

namespace pelidor::ParagraphText {

namespace {

struct Held {
    QString text;
    // Where each position of `text` (and its end) stands in the text it was made from.
    QList<qsizetype> origin;
};

Held hold(const QString &text)
{
    Held held;
    held.text.reserve(text.size());
    held.origin.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size();) {
        // For "a\r\nb" the origins are 0, 1, 3 and, for the end, 4.
        held.origin.append(i);
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            held.text += QChar::ParagraphSeparator;
            i += 2;
        } else if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
            held.text += QChar::ParagraphSeparator;
            ++i;
        } else {
            held.text += c;
            ++i;
        }
    }
    // The extra entry lets merged look up before.size() when no suffix is shared.
    held.origin.append(text.size());
    return held;
}

} // namespace

QString held(const QString &text)
{
    return hold(text).text;
}

QString merged(const QString &text, const QString &edited)
{
    const Held held = hold(text);
    const QString &before = held.text;
    if (edited == before)
        return text;
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < edited.size() && before[prefix] == edited[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix, or repeated characters would count twice: for "aa"
    // edited to "a" the prefix is 1 and the suffix 0, so exactly one "a" goes.
    while (suffix < before.size() - prefix && suffix < edited.size() - prefix
           && before[before.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
        ++suffix;
    QString typed = edited.sliced(prefix, edited.size() - prefix - suffix);
    typed.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return text.first(held.origin[prefix]) + typed + text.sliced(held.origin[before.size() - suffix]);
}

} // namespace pelidor::ParagraphText
