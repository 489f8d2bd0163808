#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pelidor {

namespace kit {
class RefusalNote;
}

// The editor of one value in the row-detail panel. A JSON value gets a multi-line editor with
// "Apply", enabled once the text differs from the value shown; any other value a one-line field
// that hands its text over on Return, changed or not. Leaving the editor with a changed text
// (the focus going anywhere but its own context menu) hands it over too, and so does handOver(),
// which the panel calls for the actions that take what is typed. Where the text is refused the
// editor keeps it and says why under it, until the text changes; a text staged takes the form the
// value is then shown in. Escape puts the value shown back and hands nothing over.
// The value shown may change while it lives (a value staged elsewhere): an untouched editor then
// shows the new value, a changed one keeps its text.
class FieldEditor final : public QWidget
{
    Q_OBJECT
public:
    // Takes a text the user hands over: none when staged, else why not.
    using Commit = std::function<std::optional<QString>(const QString &text)>;

    FieldEditor(bool isJSON, const QString &initialText, bool isNull, Commit onCommit, QWidget *parent = nullptr);
    ~FieldEditor() override;

    QString draft() const;
    // The text differs from the value shown.
    bool isChanged() const { return draft() != m_initialText; }
    // The value shown now.
    void setShownValue(const QString &text, bool isNull);
    // Hands a changed text over; none when there was nothing to hand over or it was staged, else
    // the refusal, which the editor then shows.
    std::optional<QString> handOver();
    // Gives up what was typed: the value shown again, no note (Escape).
    void revert();
    // One of the two is present.
    QLineEdit *lineField() const { return m_line; }
    QPlainTextEdit *jsonEditor() const { return m_json; }
    QPushButton *applyButton() const { return m_apply; }
    kit::RefusalNote *refusalNote() const { return m_note; }
    QWidget *textWidget() const;

Q_SIGNALS:
    // The user changed the text.
    void edited();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QString> commit(const QString &text);
    // Puts a text into the field as the value it starts from.
    void showText(const QString &text);

    QString m_initialText;
    // What the JSON editor was last given, how its document holds it, and whether that is as
    // ParagraphText holds it (an edit is then put into the text given; else the document's plain
    // text is the draft).
    QString m_jsonBase;
    QString m_jsonHeld;
    bool m_jsonMerges = true;
    Commit m_onCommit;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_json = nullptr;
    QPushButton *m_apply = nullptr;
    kit::RefusalNote *m_note = nullptr;
};

} // namespace pelidor
