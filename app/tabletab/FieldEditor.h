#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pelidor {

// The editor of one value in the row-detail panel. A JSON value gets a multi-line editor with
// "Apply", enabled once the text differs from the value shown; any other value a one-line field
// that commits on Return, changed or not. It starts from the value's text and keeps what was
// typed for as long as it lives (a refused commit leaves the draft in place).
class FieldEditor final : public QWidget
{
    Q_OBJECT
public:
    FieldEditor(bool isJSON, const QString &initialText, bool isNull, std::function<void(const QString &)> onCommit,
                QWidget *parent = nullptr);

    QString draft() const;
    // One of the two is present.
    QLineEdit *lineField() const { return m_line; }
    QPlainTextEdit *jsonEditor() const { return m_json; }
    QPushButton *applyButton() const { return m_apply; }

private:
    QString m_initialText;
    std::function<void(const QString &)> m_onCommit;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_json = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace pelidor
