/*
 * Lays out a notice as a row of warning icon, wrapping text and dismiss button in the tooltip
 * colours. Text goes through shownText on its way in, at construction and in setText alike, so
 * text() gives back that shown form. A click on the button only emits dismissRequested; the bar
 * neither hides nor deletes itself.
 */
#include "app/kit/NoticeBar.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/SymbolButton.h"
#include "core/util/LongText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace pelidor {

QString NoticeBar::dismissHelp()
{
    return QStringLiteral("Dismiss This Notice");
}

NoticeBar::NoticeBar(const QString &text, QWidget *parent)
    : QFrame(parent)
    , m_text(new QLabel(shownText(text)))
    , m_dismiss(kit::symbolButton("xmark", dismissHelp()))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);

    auto *icon = new QLabel;
    const int side = m_text->fontMetrics().height();
    icon->setPixmap(systemSymbol("exclamationmark.triangle").pixmap(side, side));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setForegroundRole(QPalette::ToolTipText);

    m_dismiss->setIconSize(QSize(10, 10));
    connect(m_dismiss, &QToolButton::clicked, this, &NoticeBar::dismissRequested);

    // The icon, label and button were made without a parent; adding them to this layout makes them
    // children of the bar, which then deletes them.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_dismiss, 0, Qt::AlignTop);
}

QString NoticeBar::text() const
{
    return m_text->text();
}

void NoticeBar::setText(const QString &text)
{
    m_text->setText(shownText(text));
}

} // namespace pelidor
