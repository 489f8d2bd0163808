#include "app/kit/RefusalNote.h"

#include "app/base/TextStyles.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"

namespace pelidor::kit {

RefusalNote::RefusalNote(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("refusalNote"));
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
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
