/*
 * Stacks a symbol, a title and a description in the middle of the widget. The constructor does all
 * the work: it passes both texts through shownText(), styles the labels and puts them between two
 * equal stretches. The labels are also the only store of the texts, so title() and description()
 * return what is shown.
 */
#include "app/kit/ContentUnavailableView.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

ContentUnavailableView::ContentUnavailableView(SymbolName symbol, const QString &title, const QString &description,
                                               QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(shownText(title)))
    , m_description(new QLabel(shownText(description)))
{
    QFont titleFont = m_title->font();
    // Only the size and weight change; the family stays the label's own.
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    for (QLabel *label : {m_title, m_description}) {
        // Without this QLabel would guess the format, and a text that looks like markup would be
        // rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QPalette secondary = m_description->palette();
    // The tone is worked out from the description's own palette, and the symbol below takes its
    // colour from the result, so the two match.
    secondary.setColor(QPalette::WindowText, kit::toneColor(secondary, kit::Tone::Secondary));
    m_description->setPalette(secondary);
    auto *image = new QLabel;
    image->setPixmap(
        systemSymbol(symbol, secondary.color(QPalette::WindowText)).pixmap(QSize(48, 48), devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);

    // The labels were made without a parent; adding them to this layout makes them children of the
    // view.
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(image);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch();
}

ContentUnavailableView *ContentUnavailableView::noConnectionSelected(QWidget *parent)
{
    auto *view = new ContentUnavailableView("cylinder.split.1x2", QStringLiteral("No Connection Selected"),
                                            QStringLiteral("Select a connection in the sidebar."), parent);
    view->setObjectName(QStringLiteral("noConnectionSelected"));
    return view;
}

QString ContentUnavailableView::title() const
{
    return m_title->text();
}

QString ContentUnavailableView::description() const
{
    return m_description->text();
}

} // namespace pelidor
