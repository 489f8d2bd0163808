#include "app/base/DialogAlertAsker.h"

#include "app/base/AlertBox.h"
#include "app/base/DialogAnswer.h"

#include <QPointer>
#include <QPushButton>

namespace pelidor {

namespace {

QMessageBox::ButtonRole messageBoxRole(AlertButton::Role role)
{
    switch (role) {
    case AlertButton::Role::Destructive:
        return QMessageBox::DestructiveRole;
    case AlertButton::Role::Cancel:
        return QMessageBox::RejectRole;
    case AlertButton::Role::Normal:
    case AlertButton::Role::Default:
        break;
    }
    return QMessageBox::AcceptRole;
}

} // namespace

QCoro::Task<int> DialogAlertAsker::ask(QWidget *parent, AlertQuestion question)
{
    // Owned by the parent while shown (so it goes with its window) and deleted once answered.
    QPointer<QMessageBox> box = new AlertBox(question.icon, question.title, question.text, parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    QList<QAbstractButton *> buttons;
    for (const AlertButton &choice : std::as_const(question.buttons)) {
        QPushButton *button = box->addButton(choice.text, messageBoxRole(choice.role));
        if (choice.role == AlertButton::Role::Default)
            box->setDefaultButton(button);
        if (choice.role == AlertButton::Role::Cancel)
            box->setEscapeButton(button);
        buttons.append(button);
    }

    // Answered, or gone with its parent window: either way the awaiting view goes on.
    co_return co_await openForAnswer(
        box.data(), [box, buttons](int) { return int(buttons.indexOf(box->clickedButton())); }, -1);
}

} // namespace pelidor
