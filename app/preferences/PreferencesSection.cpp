/*
 * Builds a framed form with an optional footer below it. The constructor creates m_form, the
 * addRow() overloads fill it, and form() exposes it so that several sections can be aligned
 * together.
 */
#include "app/preferences/PreferencesSection.h"

#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

PreferencesSection::PreferencesSection(const QString &footer, QWidget *parent) : QWidget(parent)
{
    auto *frame = new QGroupBox;
    m_form = Form{}.margins(Space::pt10).attachTo(frame);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // With an empty footer this item stays as constructed and m_footer stays null, so callers of
    // footer() must expect null.
    LayoutItem below;
    if (!footer.isEmpty()) {
        m_footer = new QLabel(footer);
        m_footer->setTextFormat(Qt::PlainText);
        m_footer->setWordWrap(true);
        applySecondaryStyle(m_footer);
        below = Column{m_footer}.margins(Space::pt6, 0);
    }
    Column{frame, below}.spacing(Space::pt4).attachTo(this);
}

QLabel *PreferencesSection::addRow(const QString &label, QWidget *field)
{
    auto *title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    // The buddy links the title to its field, which also lets assistive tools name the field by
    // its title.
    title->setBuddy(field);
    m_form->addRow(title, field);
    return title;
}

void PreferencesSection::addRow(QWidget *wholeRow)
{
    m_form->addRow(wholeRow);
}

void PreferencesSection::addRow(QLayout *wholeRow)
{
    m_form->addRow(wholeRow);
}

void PreferencesSection::applySecondaryStyle(QWidget *widget)
{
    QFont font = widget->font();
    // The size is relative to the widget's current font, so a second call shrinks it again: 10
    // points become 9, then 8.
    font.setPointSizeF(font.pointSizeF() - 1.0);
    widget->setFont(font);
    setTone(widget, Tone::Secondary);
}

} // namespace pelidor
