#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace pelidor {

// Asks for the name of a saved query: "Save as Query" with a field holding "query", then
// "Save" (the default) and "Cancel". Application-modal; the caller reads the name when it is
// accepted.
class SaveQueryPrompt final : public QDialog
{
    Q_OBJECT
public:
    explicit SaveQueryPrompt(QWidget *parent = nullptr);

    // The field's text exactly as typed.
    QString name() const;
    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLineEdit *m_field;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

} // namespace pelidor
