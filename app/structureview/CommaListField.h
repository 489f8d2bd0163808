#pragma once

#include <QLineEdit>
#include <QStringList>

namespace pelidor {

// A text field that edits a list of names as comma-separated text. It writes only on the
// user's edits: each keystroke whose text parses to a different list announces that list.
// A list set from outside replaces the text only when the text does not already parse to
// it, so a trailing comma or blanks before a comma stay while the user types.
class CommaListField : public QLineEdit
{
    Q_OBJECT
public:
    CommaListField(const QString &placeholder, const QStringList &list, QWidget *parent = nullptr);

    // Pieces between commas, trimmed of spaces and tabs, empty ones left out; duplicates and
    // letter case kept.
    static QStringList parse(const QString &text);
    // The list as the field shows it: joined by ", ".
    static QString join(const QStringList &list);
    // Whether the names come back unchanged through join and parse (no comma in a name, no
    // blanks at either end, no empty name).
    static bool survives(const QStringList &list);

    const QStringList &list() const { return m_list; }
    // The list changed elsewhere (a discard, a reload).
    void setList(const QStringList &list);

Q_SIGNALS:
    // The user's edit changed the parsed list.
    void listEdited(const QStringList &list);

private:
    void textWasEdited(const QString &text);

    QStringList m_list;
};

} // namespace pelidor
