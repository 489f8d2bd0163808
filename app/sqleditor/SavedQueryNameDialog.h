#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace pelidor {

// "Save Query": asks for the name of a new saved query, with the field filled in beforehand;
// "Save" (the default) accepts, "Cancel" rejects. The name is taken as typed.
class SavedQueryNameDialog final : public QDialog
{
    Q_OBJECT
public:
    SavedQueryNameDialog(const QString &proposedName, QWidget *parent = nullptr);

    QString name() const;
    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLineEdit *m_name;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

} // namespace pelidor
