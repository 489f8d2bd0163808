#include "app/preferences/PreferencesSection.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

PreferencesSection::PreferencesSection(const QString &footer, QWidget *parent) : QWidget(parent)
{
    auto *frame = new QGroupBox;
    m_form = new QFormLayout(frame);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(frame);
    if (!footer.isEmpty()) {
        m_footer = new QLabel(footer);
        m_footer->setTextFormat(Qt::PlainText);
        m_footer->setWordWrap(true);
        m_footer->setContentsMargins(6, 0, 6, 0);
        applySecondaryStyle(m_footer);
        column->addWidget(m_footer);
    }
}

QLabel *PreferencesSection::addRow(const QString &label, QWidget *field)
{
    auto *title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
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
    font.setPointSizeF(font.pointSizeF() - 1.0);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

} // namespace pelidor
