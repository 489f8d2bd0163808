/*
 * Keeps a copy of the connection and its state and derives everything visible from the two in
 * refresh(), which runs at construction and after each real change. Setters compare first, so
 * passing an equal value costs nothing and callers need not check. The tinted icon is shared
 * between rows through the global pixmap cache. Only the failed state makes the dot clickable, and
 * leaving that state closes the popover the dot opened.
 */
#include "app/sidebar/ConnectionRowView.h"

#include "app/base/AppResourceBundle.h"
#include "app/base/ConnectionStateDisplay.h"
#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "app/kit/ColorDot.h"
#include "app/kit/EnvironmentBadge.h"
#include "app/kit/LayoutBuilder.h"
#include "app/sidebar/FailurePopover.h"
#include "app/sidebar/RowTitleLabel.h"
#include "core/models/HexColor.h"
#include "core/util/LongText.h"

#include <QLabel>
#include <QPainter>
#include <QPixmapCache>

namespace pelidor {

using namespace kit;

namespace {

// The symbol drawn without the engine icon is smaller than the icon's frame.
constexpr int fallbackSymbolSize = 11;

} // namespace

ConnectionRowView::ConnectionRowView(const ConnectionConfig &config, const State &state, const AppFonts &fonts,
                                     QWidget *parent)
    : QWidget(parent)
    , m_config(config)
    , m_state(state)
    , m_calloutFont(TextStyles::callout(fonts.ui))
    , m_icon(new QLabel)
    , m_title(new RowTitleLabel)
    , m_badge(new EnvironmentBadge)
{
    setObjectName(QStringLiteral("connectionRow"));
    setFont(fonts.ui);
    // Seven points across, with room around it to hit it; measured in the row's font.
    m_dot = colorDot(dotColor(state), 7, this);
    m_dot->setPadding(3);
    m_icon->setObjectName(QStringLiteral("connectionIcon"));
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title->setObjectName(QStringLiteral("connectionTitle"));
    m_badge->setFont(fonts.badge);
    m_badge->setContentsMargins(4, 1, 4, 1);
    m_dot->setObjectName(QStringLiteral("statusDot"));
    connect(m_dot, &ColorDot::clicked, this, &ConnectionRowView::showFailure);

    Row{
        align(Qt::AlignVCenter, m_icon), grow(m_title), sp(4), align(Qt::AlignVCenter, m_badge),
        align(Qt::AlignVCenter, m_dot),
    }
        .spacing(Space::pt6)
        .attachTo(this);
    // Both members were set in the initializer list, and every child exists by now; refresh()
    // needs all of them.
    refresh();
}

void ConnectionRowView::setConfig(const ConnectionConfig &config)
{
    if (config == m_config)
        return;
    m_config = config;
    refresh();
}

void ConnectionRowView::setState(const State &state)
{
    if (state == m_state)
        return;
    m_state = state;
    // The popover explains a failure; it can no longer be opened once the state moved on.
    if (m_state.kind() != State::Kind::Failed && m_popover) {
        m_popover->close(); // deletes itself
        // Cleared by hand so that failurePopover() is null at once, even if the deletion happens
        // later.
        m_popover = nullptr;
    }
    refresh();
}

// A missing colour and one that does not parse both give the accent. Parsed components go to
// fromRgbF as they are, which expects fractions from 0 to 1.
QColor ConnectionRowView::tint(const ConnectionConfig &config, const QColor &accent)
{
    if (!config.colorHex)
        return accent;
    const std::optional<RGBAColor> parsed = HexColor::parse(*config.colorHex);
    if (!parsed)
        return accent;
    return QColor::fromRgbF(float(parsed->red), float(parsed->green), float(parsed->blue), float(parsed->alpha));
}

QColor ConnectionRowView::dotColor(const State &state)
{
    return ConnectionStateDisplay::of(state).dotColor;
}

QString ConnectionRowView::dotHelp(const State &state)
{
    if (state.kind() == State::Kind::Failed)
        return QStringLiteral("Connection failed — click for details");
    return ConnectionStateDisplay::of(state).text;
}

// Rewrites every child from m_config and m_state, so it can run at any time and in any order with
// the setters. A local connection shows no badge, which also frees the badge's room in the row.
void ConnectionRowView::refresh()
{
    m_icon->setPixmap(tintedIcon(tint(m_config, palette().color(QPalette::Highlight))));
    m_title->setText(shownLine(m_config.nameOrHost()));
    m_badge->setTag(m_config.environmentTag);
    m_badge->setVisible(m_config.environmentTag != EnvironmentTag::Local);
    m_dot->setColor(dotColor(m_state));
    m_dot->setClickable(m_state.kind() == State::Kind::Failed);
    const QString help = dotHelp(m_state);
    m_dot->setToolTip(help);
    m_dot->setAccessibleName(help);
}

QPixmap ConnectionRowView::tintedIcon(const QColor &color) const
{
    const qreal scale = devicePixelRatioF();
    // Most rows share a tint; drawing the engine icon anew for each is most of a row's cost.
    const QString cacheKey = QStringLiteral("pelidor-connection-icon:%1@%2").arg(color.rgba(), 8, 16).arg(scale);
    QPixmap pixmap;
    if (QPixmapCache::find(cacheKey, &pixmap))
        return pixmap;
    // At scale 2 this is 32 by 32 device pixels. The ratio is set before the painter opens, so
    // that all drawing below is in logical units of 16 by 16.
    pixmap = QPixmap(QSize(iconSize, iconSize) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const std::optional<QIcon> &engine = postgresElephant()) {
        engine->paint(&painter, QRect(0, 0, iconSize, iconSize));
    } else {
        // Integer division gives (16 - 11) / 2 = 2, so the symbol has 2 pixels before it and 3
        // after it.
        const int inset = (iconSize - fallbackSymbolSize) / 2;
        systemSymbol("cylinder.split.1x2").paint(&painter, QRect(inset, inset, fallbackSymbolSize, fallbackSymbolSize));
    }
    // Keep the drawing's shape, take the tint's colour and opacity.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, iconSize, iconSize), color);
    // Drawing must be finished before the cache and the caller share the pixmap.
    painter.end();
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
}

void ConnectionRowView::showFailure()
{
    // Checks the state itself rather than relying on the dot being unclickable, and leaves an open
    // popover alone instead of stacking a second one.
    if (m_state.kind() != State::Kind::Failed || (m_popover && m_popover->isVisible()))
        return;
    // Being the row's child, the popover goes when the row is deleted.
    m_popover = new FailurePopover(m_state.failureMessage(), m_calloutFont, this);
    m_popover->showBelow(m_dot);
}

} // namespace pelidor
