/*
 * Turns a request into a configured file dialog and suspends the caller until there is an answer.
 * The mode decides the dialog's class and what it accepts; the request's optional fields are
 * applied only when filled, so the dialog's defaults stand otherwise. openForAnswer then shows it,
 * waits and sees to its deletion. Cancelling and losing the dialog with its parent both give an
 * empty optional.
 */
#include "app/base/DialogFileChooser.h"

#include "app/base/DialogAnswer.h"
#include "app/base/FileOrFolderDialog.h"

#include <QFileDialog>
#include <QPointer>

namespace pelidor {

QCoro::Task<std::optional<QString>> DialogFileChooser::choose(QWidget *parent, FileChooserRequest request)
{
    // The parent owns the dialog and can delete it while this coroutine is suspended, so it is
    // held by a guarded pointer.
    QPointer<QFileDialog> dialog = request.mode == FileChooserRequest::Mode::OpenFileOrFolder
                                       ? new FileOrFolderDialog(parent, request.title, request.directory)
                                       : new QFileDialog(parent, request.title, request.directory);
    // Window modality blocks only the dialog's ancestors, so without a parent the whole
    // application is blocked instead.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    switch (request.mode) {
    case FileChooserRequest::Mode::OpenFile:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FileChooserRequest::Mode::SaveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case FileChooserRequest::Mode::OpenFileOrFolder:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // A desktop's own dialog would take no folder: Qt's takes one through its accept.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        break;
    case FileChooserRequest::Mode::ChooseFolder:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (!request.defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(request.defaultSuffix);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (request.showHidden) {
        // A desktop's own dialog may ignore the filter: Qt's dialog honours it.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        // Added to the flags already set, which keep deciding what else is listed.
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    }

    // Runs when the dialog finishes, while its selection can still be read. The result is checked
    // too, since a cancelled dialog may still have a selection.
    const auto chosenPath = [dialog](int result) {
        std::optional<QString> path;
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            path = chosen.constFirst();
        return path;
    };
    co_return co_await openForAnswer(dialog.data(), chosenPath, std::optional<QString>());
}

} // namespace pelidor
