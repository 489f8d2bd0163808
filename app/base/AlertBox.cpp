#include "app/base/AlertBox.h"

#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "core/util/LongText.h"
#include "core/util/NameForDisplay.h"

#include <QLabel>
#include <QStyle>

#include <optional>

namespace pelidor {

namespace {

struct KindSymbol {
    SymbolName symbol;
    QColor color;
};

std::optional<KindSymbol> symbolOf(AlertQuestion::Icon kind)
{
    switch (kind) {
    case AlertQuestion::Icon::None:
        break;
    case AlertQuestion::Icon::Information:
        return KindSymbol{"info.circle.fill", TextStyles::blue()};
    case AlertQuestion::Icon::Question:
        return KindSymbol{"questionmark.circle.fill", TextStyles::blue()};
    case AlertQuestion::Icon::Warning:
        return KindSymbol{"exclamationmark.triangle.fill", TextStyles::orange()};
    case AlertQuestion::Icon::Critical:
        return KindSymbol{"exclamationmark.octagon.fill", TextStyles::red()};
    }
    return std::nullopt;
}

// The box's text format covers its main label only; the informative text's label, made when
// a message is first set, would otherwise guess, and draw a server message with tags in it as
// markup.
void keepLabelsPlain(QMessageBox *box)
{
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace

AlertBox::AlertBox(AlertQuestion::Icon kind, const QString &title, const QString &message, QWidget *parent)
    : QMessageBox(parent)
    , m_kind(kind)
{
    const QString shownTitle = bidiControlsMarked(shownText(title));
    setWindowTitle(shownTitle);
    setTextFormat(Qt::PlainText);
    setText(shownTitle);
    // The title's label is the box's own (it carries this name in every Qt release); the
    // desktop's alerts set their first line in bold.
    if (auto *titleLabel = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
    }
    if (const std::optional<KindSymbol> symbol = symbolOf(kind)) {
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        setIconPixmap(systemSymbol(symbol->symbol, symbol->color).pixmap(QSize(side, side), devicePixelRatioF()));
        setProperty("symbol", QString(symbol->symbol.name()));
    }
    setMessage(message);
}

void AlertBox::setMessage(const QString &message)
{
    setInformativeText(bidiControlsMarked(shownText(message)));
    keepLabelsPlain(this);
}

} // namespace pelidor
