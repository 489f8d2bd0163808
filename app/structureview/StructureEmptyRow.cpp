#include "app/structureview/StructureEmptyRow.h"

#include "app/base/AppFonts.h"

namespace pelidor {

StructureEmptyRow::StructureEmptyRow(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(AppFonts::defaultFonts().secondary);
    setContentsMargins(8, 3, 8, 3);
    QPalette tertiary = palette();
    tertiary.setColor(QPalette::WindowText, tertiary.color(QPalette::PlaceholderText));
    setPalette(tertiary);
}

} // namespace pelidor
