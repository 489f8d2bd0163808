#include "app/structureview/StructureEmptyRow.h"

#include "app/base/AppFonts.h"
#include "app/kit/Space.h"
#include "app/kit/TextTone.h"

namespace pelidor {

StructureEmptyRow::StructureEmptyRow(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(AppFonts::defaultFonts().secondary);
    // Inset as the rows of fields are, in points of the body font.
    const QFont body = AppFonts::defaultFonts().ui;
    setContentsMargins(kit::pixels(kit::Space::pt8, body), kit::pixels(3, body), kit::pixels(kit::Space::pt8, body),
                       kit::pixels(3, body));
    kit::setTone(this, kit::Tone::Tertiary);
}

} // namespace pelidor
