/*
 * Works out row heights in whole pixels from the font's line height and paddings scaled to that
 * font.
 */
#include "app/kit/RowHeight.h"

#include "app/kit/Space.h"

#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>

#include <algorithm>

namespace pelidor::kit {

namespace {

// The height of a one-line text field in `font` as the style draws it, asked once per font.
int fieldHeight(const QFont &font)
{
    // Kept for the rest of the run, so a throwaway line edit is built only for a font key not met
    // before.
    static QHash<QString, int> heights;
    const QString key = font.key();
    if (const auto found = heights.constFind(key); found != heights.cend())
        return *found;
    QLineEdit field;
    field.setFont(font);
    return heights.insert(key, field.sizeHint().height()).value();
}

} // namespace

int rowHeight(RowKind kind, const QFont &font)
{
    const int line = QFontMetrics(font).height();
    const auto px = [&](Points length) { return pixels(length, font); };
    switch (kind) {
    case RowKind::Sidebar:
        // Each length is rounded to pixels before the sum: a 13-pixel font with a 15-pixel line
        // gives max(15, 16) + 2 * (7 + 1) = 32.
        return std::max(line, px(16)) + 2 * (px(7) + px(1));
    case RowKind::ObjectBrowser:
        return std::max(line, px(14)) + 2 * (px(3) + px(1));
    case RowKind::Structure:
        return fieldHeight(font) + 2 * px(3);
    case RowKind::List:
        return std::max(px(22), std::max(line, px(14)) + 2 * px(1));
    case RowKind::Grid:
        // At a 13-pixel font the floor of 22 holds up to an 18-pixel line; a 20-pixel line gives
        // 24.
        return std::max(px(22), line + 2 * px(2));
    }
    return line;
}

} // namespace pelidor::kit
