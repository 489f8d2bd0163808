#include "app/base/DialogAlertAsker.h"

#include "core/util/NameForDisplay.h"
#include "core/util/Promise.h"

#include <QLabel>
#include <QMessageBox>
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

QMessageBox::Icon messageBoxIcon(AlertQuestion::Icon icon)
{
    switch (icon) {
    case AlertQuestion::Icon::None:
        return QMessageBox::NoIcon;
    case AlertQuestion::Icon::Information:
        return QMessageBox::Information;
    case AlertQuestion::Icon::Warning:
        return QMessageBox::Warning;
    case AlertQuestion::Icon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QCoro::Task<int> DialogAlertAsker::ask(QWidget *parent, AlertQuestion question)
{
    // Owned by the parent while shown (so it goes with its window) and deleted once answered.
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(messageBoxIcon(question.icon));
    // Questions name objects and quote server messages: no control in them may reorder the text.
    const QString title = bidiControlsMarked(question.title);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(bidiControlsMarked(question.text));
    // The box's own text format leaves the informative text's label to guess: a server message
    // with tags in it would be drawn as markup.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);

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
    Promise<int> answer;
    QObject::connect(box, &QDialog::finished, box, [box, buttons, answer]() mutable {
        answer.resolve(int(buttons.indexOf(box->clickedButton())));
        box->deleteLater();
    });
    QObject::connect(box, &QObject::destroyed, [answer]() mutable { answer.resolve(-1); });
    box->open();
    co_return co_await answer;
}

} // namespace pelidor
