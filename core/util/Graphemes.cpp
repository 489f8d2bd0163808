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
            const bool crlf = text[i] == QLatin1Char('\r') && i + 1 < text.size()
                              && text[i + 1] == QLatin1Char('\n');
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

} // namespace pelidor
