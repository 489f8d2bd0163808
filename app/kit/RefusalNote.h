#pragma once

#include <QLabel>

namespace pelidor::kit {

// One line beside an input that says why what was typed in it was not taken ("Not staged: …"),
// hidden until told. Plain text in red on the window, cut to a readable length; its accessible
// name is what it says.
class RefusalNote final : public QLabel
{
    Q_OBJECT
public:
    explicit RefusalNote(QWidget *parent = nullptr);

    // The line for a refusal's reason.
    static QString textFor(const QString &reason);

    // Shows the reason.
    void tell(const QString &reason);
    // Hides the note.
    void clear();
};

} // namespace pelidor::kit
