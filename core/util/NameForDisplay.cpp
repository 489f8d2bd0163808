/*
 * Makes a name fit for one displayed line: it is cut first, then its breaks become spaces, then
 * its bidirectional controls are written out.
 */
#include "core/util/NameForDisplay.h"

#include "core/util/LineBreaks.h"
#include "core/util/LongText.h"

#include <algorithm>

namespace pelidor {

namespace {

bool isBidiControl(QChar c)
{
    const char16_t code = c.unicode();
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E)
           || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

QString bidiControlsMarked(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), isBidiControl))
        return text;
    QString marked;
    marked.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!isBidiControl(c)) {
            marked += c;
            continue;
        }
        // The code is padded to four hex digits, so 0x061C reads U+061C.
        marked += QChar(0x27E8) + QStringLiteral("U+")
                  + QStringLiteral("%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0')).toUpper() + QChar(0x27E9);
    }
    return marked;
}

QString nameForDisplay(const QString &name)
{
    // Cutting before marking keeps a mark from being split; each mark adds seven characters, so
    // the result may exceed shownLineLength.
    return bidiControlsMarked(lineBreaksAsSpaces(shownLine(name)));
}

} // namespace pelidor
