#include "app/kit/EnvironmentBadge.h"

#include "app/base/TextStyles.h"

#include <QPainter>
#include <QPainterPath>

namespace pelidor {

EnvironmentBadge::EnvironmentBadge(QWidget *parent) : QLabel(parent)
{
    // Ten points beside a thirteen-point body text on the desktop the layout was drawn for.
    QFont badgeFont = font();
    if (badgeFont.pointSizeF() > 0)
        badgeFont.setPointSizeF(badgeFont.pointSizeF() * 10 / 13);
    badgeFont.setWeight(QFont::DemiBold);
    setFont(badgeFont);
    setTextFormat(Qt::PlainText);
    setContentsMargins(5, 2, 5, 2);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTag(EnvironmentTag::Local);
}

QString EnvironmentBadge::title(EnvironmentTag tag)
{
    switch (tag) {
    case EnvironmentTag::Local:
        return QStringLiteral("LOCAL");
    case EnvironmentTag::Dev:
        return QStringLiteral("DEV");
    case EnvironmentTag::Staging:
        return QStringLiteral("STAGING");
    case EnvironmentTag::Production:
        return QStringLiteral("PROD");
    }
    return {};
}

QColor EnvironmentBadge::color(EnvironmentTag tag)
{
    switch (tag) {
    case EnvironmentTag::Local:
        return TextStyles::gray();
    case EnvironmentTag::Dev:
        return TextStyles::blue();
    case EnvironmentTag::Staging:
        return TextStyles::orange();
    case EnvironmentTag::Production:
        return TextStyles::red();
    }
    return TextStyles::gray();
}

void EnvironmentBadge::setTag(EnvironmentTag tag)
{
    m_tag = tag;
    setText(title(tag));
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color(tag));
    setPalette(colors);
    update();
}

void EnvironmentBadge::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = color(m_tag);
        fill.setAlphaF(0.18f);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, fill);
    }
    QLabel::paintEvent(event);
}

} // namespace pelidor
