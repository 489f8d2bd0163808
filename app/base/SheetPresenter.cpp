/*
 * Runs a widget as a window-modal sheet and calls its callback at most once. present() ties the
 * dialog's finished and destroyed signals to one shared callback before opening it; dismiss()
 * rejects a visible sheet, which takes the same path.
 */
#include "app/base/SheetPresenter.h"

#include "app/base/DialogDeletion.h"

#include <QVBoxLayout>

#include <memory>

namespace pelidor {

QPointer<QDialog> SheetPresenter::present(QWidget *content, QWidget *window, std::function<void()> onDone)
{
    auto *dialog = qobject_cast<QDialog *>(content);
    if (dialog) {
        // The flags are passed along because setParent() with a parent alone would turn the dialog
        // into an embedded child.
        dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
    } else {
        dialog = new QDialog(window);
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // A plain widget that closes or goes away ends its sheet, unless it goes with the dialog:
        // a widget announces its own destruction before it deletes its children.
        auto dialogAlive = std::make_shared<bool>(true);
        QObject::connect(dialog, &QObject::destroyed, [dialogAlive] { *dialogAlive = false; });
        QObject::connect(content, &QObject::destroyed, dialog, [dialog, dialogAlive] {
            if (*dialogAlive)
                dialog->reject();
        });
    }
    dialog->setWindowModality(Qt::WindowModal);
    auto done = std::make_shared<std::function<void()>>(std::move(onDone));
    const auto finish = [done] {
        if (!*done)
            return;
        // Emptied before the call, so a destroyed signal that follows finished, or comes during
        // the callback, finds nothing to run.
        const std::function<void()> callback = std::move(*done);
        *done = nullptr;
        callback();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, finish);
    // Covers a dialog deleted before it finished, for example along with its window.
    QObject::connect(dialog, &QObject::destroyed, finish);
    deleteWhenFinished(dialog);
    dialog->open();
    return dialog;
}

void SheetPresenter::dismiss(const QPointer<QDialog> &sheet)
{
    if (sheet && sheet->isVisible())
        sheet->reject();
    else if (sheet)
        deleteWhenIdle(sheet);
}

} // namespace pelidor
