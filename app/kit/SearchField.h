#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace pelidor::kit {

// A one-line field whose text is matched against names as the user types (a search, or the name
// typed to confirm a drop), with a line under it that says when a paste was cut. The field keeps
// at most `textLimit` characters: a longer paste, drop or insertion keeps its first ones (never
// half of a surrogate pair), so the field never lays out, nor the search reads, a megabyte. No
// name that any search here looks for is that long (the server's names have at most 63 bytes,
// a file's at most 255), so what is cut off could not have matched anything. The note shows
// from the cut until the next change of the text. The prompt shown in the empty field is its
// accessible name too, since a screen reader does not read a placeholder.
class SearchField final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int textLimit = 1000;
    static const QString cutNote;

    explicit SearchField(const QString &prompt, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // Hidden unless the last change of the text was cut.
    QLabel *note() const { return m_note; }

Q_SIGNALS:
    // The note was shown or hidden: a window sized to its content (a sheet) resizes to it.
    void noteToggled();

private:
    void wasCut();
    void textChanged();
    void showNote(bool shown);

    QLineEdit *m_field;
    QLabel *m_note;
    bool m_cutting = false; // between a cut and the end of the change it made
};

} // namespace pelidor::kit
