#pragma once

#include "app/base/AppSeams.h"

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace pelidor {

// Shows generated SQL before it runs, with "Copy" (the whole text; the sheet stays) and "Done"
// (Return). It never runs, edits or saves the text. Escape does nothing; however the sheet goes
// away, `onDismiss` is called once, so the presenter can clear what presents it.
class SQLPreviewSheet final : public QDialog
{
    Q_OBJECT
public:
    SQLPreviewSheet(const QString &sql, AppSeams seams, std::function<void()> onDismiss, QWidget *parent = nullptr);

    QPlainTextEdit *textView() const { return m_text; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *doneButton() const { return m_done; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_sql;
    AppSeams m_seams;
    std::function<void()> m_onDismiss;
    QPlainTextEdit *m_text;
    QPushButton *m_copy;
    QPushButton *m_done;
};

} // namespace pelidor
