/*
 * Builds a small form around one line edit and gives its text back through name(). Save and Cancel
 * lead straight to QDialog's accept and reject with no check of the name, so an empty one reaches
 * the caller too.
 */
#include "app/base/SavedQueryNameDialog.h"

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "app/base/LiftLengthLimit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

SavedQueryNameDialog::SavedQueryNameDialog(const QString &title, const QString &message, const QString &proposedName,
                                           QWidget *parent)
    : QDialog(parent)
    , m_name(liftLengthLimit(new QLineEdit))
    , m_save(new QPushButton(QStringLiteral("Save")))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
{
    setObjectName(QStringLiteral("saveQueryDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);

    auto *heading = new QLabel(title);
    // Without this the label would guess the format and could render markup in a title.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(AppFonts::defaultFonts().uiSemibold);
    auto *text = new QLabel(message);
    text->setTextFormat(Qt::PlainText);
    if (message.isEmpty())
        text->hide(); // stays hidden once the layout takes it
    m_name->setText(proposedName);
    m_name->setFixedSize(240, 24);
    // With the proposal selected, the first character typed replaces it.
    m_name->selectAll();
    m_save->setDefault(true);
    // Otherwise Cancel would become the default button while it has the focus, and Return would
    // press it.
    m_cancel->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    // The widgets were created without a parent; this layout makes the dialog their owner.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(m_name);
    layout->addLayout(buttons);
}

QString SavedQueryNameDialog::name() const
{
    return m_name->text();
}

void SavedQueryNameDialog::tellSaveFailure(const AppSeams &seams, const QString &reason)
{
    seams.beeper->beep();
    // The null parent ties the alert to no widget, and the answer is not awaited.
    seams.alertAsker->ask(nullptr, AlertQuestion::failure(QStringLiteral("Could Not Save Query"), reason));
}

} // namespace pelidor
