#pragma once

#include <QList>
#include <QString>

namespace pelidor {

// One button of an alert. The asker answers with the index of the button chosen; a window
// closed without choosing answers with the index of the button whose role is Cancel, or -1.
struct AlertButton {
    enum class Role { Normal, Default, Destructive, Cancel };

    QString text;
    Role role = Role::Normal;

    bool operator==(const AlertButton &) const = default;
};

// A modal question: title, informative text and the buttons in the order they are listed. The
// icon is the alert's kind, drawn as its symbol (AlertBox).
struct AlertQuestion {
    enum class Icon { None, Information, Question, Warning, Critical };

    QString title;
    QString text;
    QList<AlertButton> buttons;
    Icon icon = Icon::Warning;

    // Something that went wrong, told with a warning and a single "OK" that dismisses it.
    static AlertQuestion failure(QString title, QString text)
    {
        return AlertQuestion{std::move(title),
                             std::move(text),
                             {AlertButton{QStringLiteral("OK"), AlertButton::Role::Cancel}},
                             Icon::Warning};
    }

    bool operator==(const AlertQuestion &) const = default;
};

} // namespace pelidor
