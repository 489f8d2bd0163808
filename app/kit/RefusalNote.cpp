#include "app/kit/RefusalNote.h"

#include "app/base/AppFonts.h"
#include "app/base/TextStyles.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"

namespace pelidor::kit {

RefusalNote::RefusalNote(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("refusalNote"));
    setTextFormat(Qt::PlainText);
    // The interface's font, whatever the input's (the grid's cells are monospaced), on a
    // framed patch of the window that reads over the cells it covers.
    setFont(AppFonts::defaultFonts().secondary);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::StyledPanel);
    setMargin(2);
    setTextColor(this, TextStyles::red());
    hide();
}

QString RefusalNote::textFor(const QString &reason)
{
    return shownLine(QStringLiteral("Not staged: ") + reason);
}

void RefusalNote::tell(const QString &reason)
{
    const QString text = textFor(reason);
    setText(text);
    setAccessibleName(text);
    adjustSize();
    show();
    raise();
}

void RefusalNote::clear()
{
    hide();
    setText(QString());
    setAccessibleName(QString());
}

} // namespace pelidor::kit
