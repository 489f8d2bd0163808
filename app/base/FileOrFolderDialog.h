#pragma once

#include <QFileDialog>

namespace pelidor {

// Qt's own open dialog (never a desktop's) that answers with a folder as well as a file: the
// accept button takes the folder selected, where the plain dialog would enter it. Opening a
// folder in the list (a double click) still enters it, and ".." still goes up. Used in the
// ExistingFile mode.
class FileOrFolderDialog final : public QFileDialog
{
    Q_OBJECT
public:
    FileOrFolderDialog(QWidget *parent, const QString &caption, const QString &directory);

    void accept() override;
};

} // namespace pelidor
