#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace pelidor {

struct AppSeams;

// Asks for the name of a new saved query: a title, an optional message, the field filled in
// beforehand, then "Save" (the default) accepts and "Cancel" rejects. The name is taken as typed.
// Window-modal; a caller may choose another modality before it opens the dialog.
class SavedQueryNameDialog final : public QDialog
{
    Q_OBJECT
public:
    SavedQueryNameDialog(const QString &title, const QString &message, const QString &proposedName,
                         QWidget *parent = nullptr);

    QString name() const;
    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    // A save under the name that failed: a beep and the warning alert "Could Not Save Query"
    // with the reason.
    static void tellSaveFailure(const AppSeams &seams, const QString &reason);

private:
    QLineEdit *m_name;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

} // namespace pelidor
