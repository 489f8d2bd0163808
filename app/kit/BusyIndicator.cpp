/*
 * Animates a ring of fading spokes and builds the centred loading view around it. Showing the
 * widget starts a timer and hiding it stops the timer; each tick moves m_phase on by one spoke and
 * asks for a repaint, and paintEvent() derives every spoke's opacity from m_phase. busyView()
 * places one indicator, with an optional caption, between two stretches.
 */
#include "app/kit/BusyIndicator.h"

#include "app/kit/LayoutBuilder.h"
#include "app/kit/Space.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace pelidor::kit {

namespace {

// One full turn a second.
constexpr int stepMilliseconds = 1000 / BusyIndicator::spokes;

QAccessibleInterface *accessibleBusyIndicator(const QString &className, QObject *object)
{
    // Qt offers the factory objects of other classes too; null leaves those to other factories.
    if (className == QLatin1StringView(BusyIndicator::staticMetaObject.className()) && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ProgressBar);
    return nullptr;
}

} // namespace

BusyIndicator::BusyIndicator(BusySize size, QWidget *parent)
    : QWidget(parent)
    , m_side(pixels(size == BusySize::Small ? 16 : 32, font()))
{
    // A static local runs its initialiser once, so the factory is installed with the first
    // indicator and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleBusyIndicator);
        return true;
    }();
    Q_UNUSED(accessible);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Busy"));
}

QSize BusyIndicator::sizeHint() const
{
    return {m_side, m_side};
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const double outer = side / 2;
    const double inner = outer * 0.45;
    QPen pen(palette().color(QPalette::WindowText), std::max(1.5, side / 10), Qt::SolidLine, Qt::RoundCap);
    painter.translate(QRectF(rect()).center());
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The brightest spoke leads; the ones behind it fade out.
        const int behind = (m_phase - spoke + spokes) % spokes;
        QColor color = pen.color();
        // Opacity falls evenly from 1.0 for the leading spoke to 0.2 for the one 7 steps behind.
        color.setAlphaF(float(1.0 - 0.8 * behind / (spokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        // The quarter turn back puts spoke 0 at the top; y grows downwards, so higher spokes
        // follow clockwise.
        const double angle = 2 * M_PI * spoke / spokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // A round cap reaches half the pen width past the line's end, so the line stops short by
        // that much to stay inside the widget.
        const double capRoom = pen.widthF() / 2;
        painter.drawLine(direction * inner, direction * (outer - capRoom));
    }
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start(stepMilliseconds, this);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    // m_phase is kept, so the ring resumes at the same spoke when shown again.
    m_timer.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    m_phase = (m_phase + 1) % spokes;
    update();
}

BusyIndicator *busyIndicator(BusySize size, QWidget *parent)
{
    return new BusyIndicator(size, parent);
}

QWidget *busyView(const QString &text, QWidget *parent)
{
    auto *view = new QWidget(parent);
    BusyIndicator *indicator = busyIndicator(BusySize::Regular, view);
    // Left empty when there is no text, and the column then adds nothing for it.
    LayoutItem caption;
    if (!text.isEmpty()) {
        indicator->setAccessibleName(text);
        auto *label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        caption = align(Qt::AlignHCenter, label);
    }
    Column{st, align(Qt::AlignHCenter, indicator), caption, st}.attachTo(view);
    return view;
}

} // namespace pelidor::kit
