#include "core/util/Graphemes.h"

#include <QTextBoundaryFinder>

namespace pelidor {

QList<QStringView> graphemeClusters(QStringView text)
{
    QList<QStringView> clusters;
    clusters.reserve(text.size());

    // Plain ASCII needs no segmentation: every unit is a character but for CR LF.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool crlf = text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
            clusters.append(text.mid(i, crlf ? 2 : 1));
            if (crlf)
                ++i;
        }
        return clusters;
    }

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        clusters.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return clusters;
}

std::optional<QString> truncatedToGraphemes(const QString &text, int cap)
{
    if (text.size() <= cap)
        return std::nullopt; // never more clusters than UTF-16 units
    if (cap <= 0)
        return QString();
    // QTextBoundaryFinder segments all of its text when it is made, so it is given growing
    // prefixes. A boundary inside a prefix is one of the whole text as long as the character
    // after it is whole: the rules look back arbitrarily far but ahead only one character.
    // The prefix's own end is no evidence, and a prefix never ends inside a surrogate pair.
    qsizetype window = qsizetype(cap) * 4 + 16;
    for (;;) {
        qsizetype length = std::min(window, text.size());
        if (length < text.size() && text.at(length - 1).isHighSurrogate())
            ++length;
        const bool whole = length == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), length);
        int clusters = 0;
        qsizetype cut = -1;
        while (finder.toNextBoundary() != -1) {
            if (!whole && finder.position() >= length)
                break;
            ++clusters;
            if (clusters == cap)
                cut = finder.position();
            if (clusters > cap)
                return text.left(cut);
        }
        if (whole)
            return std::nullopt;
        window *= 2;
    }
}

} // namespace pelidor
