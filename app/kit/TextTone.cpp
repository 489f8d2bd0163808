#include "app/kit/TextTone.h"

#include "core/util/LongText.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>

namespace pelidor::kit {

namespace {

const char *const keeperName = "pelidorToneKeeper";

// Sets the colour the widget's text is drawn in, while enabled: labels and check boxes draw with
// the window text, buttons with the button text, fields with the text; the disabled state keeps
// the palette's own colour.
void paintText(QWidget *widget, const QColor &color)
{
    QPalette own = widget->palette();
    if (own.color(QPalette::Active, QPalette::WindowText) == color
        && own.color(QPalette::Inactive, QPalette::WindowText) == color)
        return;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            own.setColor(group, role, color);
    widget->setPalette(own);
}

// Keeps a widget's text in its tone: the tone's colour is read from the palette the widget
// inherits, so it is read again whenever that palette may have changed.
class ToneKeeper : public QObject
{
public:
    ToneKeeper(QWidget *widget, Tone tone) : QObject(widget), m_widget(widget), m_tone(tone)
    {
        setObjectName(QLatin1StringView(keeperName));
        widget->installEventFilter(this);
    }

    void setTone(Tone tone)
    {
        m_tone = tone;
        apply();
    }

    void apply()
    {
        const QWidget *parent = m_widget->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(m_widget);
        paintText(m_widget, toneColor(inherited, m_tone));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ParentChange:
            apply();
            break;
        case QEvent::ApplicationPaletteChange:
            // The widgets take the new palette one after another; read it once they have.
            QMetaObject::invokeMethod(this, &ToneKeeper::apply, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget *const m_widget;
    Tone m_tone;
};

ToneKeeper *keeperOf(QWidget *widget)
{
    return static_cast<ToneKeeper *>(
        widget->findChild<QObject *>(QLatin1StringView(keeperName), Qt::FindDirectChildrenOnly));
}

} // namespace

QColor toneColor(const QPalette &palette, Tone tone)
{
    switch (tone) {
    case Tone::Primary:
        break;
    case Tone::Secondary:
        return palette.color(QPalette::PlaceholderText);
    case Tone::Tertiary:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    }
    return palette.color(QPalette::WindowText);
}

void setTone(QWidget *widget, Tone tone)
{
    ToneKeeper *keeper = keeperOf(widget);
    if (tone == Tone::Primary) {
        delete keeper;
        widget->setPalette(QPalette());
        return;
    }
    if (keeper)
        keeper->setTone(tone);
    else
        (new ToneKeeper(widget, tone))->apply();
}

void setTextColor(QWidget *widget, const QColor &color)
{
    delete keeperOf(widget);
    paintText(widget, color);
}

QLabel *toneLabel(const QString &text, Tone tone, QWidget *parent)
{
    auto *label = new QLabel(shownText(text), parent);
    label->setTextFormat(Qt::PlainText);
    setTone(label, tone);
    return label;
}

QLabel *toneLabel(const QString &text, Tone tone, const QFont &font, QWidget *parent)
{
    QLabel *label = toneLabel(text, tone, parent);
    label->setFont(font);
    return label;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    return toneLabel(text, Tone::Secondary, parent);
}

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    return toneLabel(text, Tone::Secondary, font, parent);
}

QLabel *tertiaryLabel(const QString &text, QWidget *parent)
{
    return toneLabel(text, Tone::Tertiary, parent);
}

QLabel *tertiaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    return toneLabel(text, Tone::Tertiary, font, parent);
}

} // namespace pelidor::kit
