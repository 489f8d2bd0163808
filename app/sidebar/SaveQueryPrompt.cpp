/*
 * Builds a small dialog whose field starts with a suggested name and whose two buttons end it
 * through accept() or reject(), leaving the text to be read afterwards.
 */
#include "app/sidebar/SaveQueryPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

SaveQueryPrompt::SaveQueryPrompt(QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(QStringLiteral("query"), this))
    , m_save(new QPushButton(QStringLiteral("Save"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("saveQueryPrompt"));
    setWindowTitle(QStringLiteral("Save as Query"));
    setWindowModality(Qt::ApplicationModal);

    auto *message = new QLabel(QStringLiteral("Save as Query"), this);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    m_field->setFixedSize(240, 24);
    // Selected whole, so the first key typed replaces the suggestion.
    m_field->selectAll();
    m_save->setDefault(true);
    // A push button in a dialog is auto-default and would take over Enter while focused; with that
    // off, Enter stays with Save.
    m_cancel->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(message);
    layout->addWidget(m_field);
    layout->addLayout(buttons);
    // Asked for before the window is shown, so the field has the focus when it opens.
    m_field->setFocus();
}

QString SaveQueryPrompt::name() const
{
    return m_field->text();
}

} // namespace pelidor
