#include "app/base/FileOrFolderDialog.h"

#include <QFileInfo>
#include <QLineEdit>

namespace pelidor {

FileOrFolderDialog::FileOrFolderDialog(QWidget *parent, const QString &caption, const QString &directory)
    : QFileDialog(parent, caption, directory)
{
    setOption(QFileDialog::DontUseNativeDialog);
}

void FileOrFolderDialog::accept()
{
    const QStringList chosen = selectedFiles();
    const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const bool up = name && name->text() == QLatin1String("..");
    // The dialog's own accept looks at the same path on this thread before it enters a folder.
    if (chosen.size() == 1 && !up && QFileInfo(chosen.constFirst()).isDir()) {
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}

} // namespace pelidor
