#pragma once

#include "app/base/AppFonts.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace pelidor {

// Confirms a destructive action on one named object: the confirm button stays disabled until the
// field holds exactly the object's name (a kit::SearchField: a paste longer than any name keeps
// its first characters and says so). On a production connection a red warning line stands
// above the field. The sheet knows nothing of databases and never closes itself: its buttons
// only call the caller's actions, and the caller closes it. Return confirms only while the
// button is enabled; Escape cancels at any time.
class TypedConfirmationSheet final : public QDialog
{
    Q_OBJECT
public:
    TypedConfirmationSheet(const QString &title, const QString &message, const QString &objectName,
                           const QString &confirmTitle, bool isProduction, std::function<void()> onConfirm,
                           std::function<void()> onCancel, const AppFonts &fonts, QWidget *parent = nullptr);

    // Whether the typed text confirms: equal to the name as a whole, case and blanks included,
    // with a precomposed letter equal to the same letter written with a combining mark.
    static bool isConfirmed(const QString &typed, const QString &objectName);

    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void confirm();
    void cancel();

    QString m_objectName;
    std::function<void()> m_onConfirm;
    std::function<void()> m_onCancel;
    QLineEdit *m_field = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

} // namespace pelidor
