#pragma once

#include "app/base/AlertQuestion.h"

#include <QMessageBox>

namespace pelidor {

// Every alert of the program: the title is the bold first line of the body as well as the
// window's title (many window managers draw no title bar for a modal dialog), the message follows
// as plain text, and the kind shows as its symbol from the bundled set instead of the style's
// standard icon. Titles and messages name objects and quote the server, so both are plain text
// with their bidirectional controls shown as marks. The symbol's name stays on the box
// (property "symbol").
class AlertBox final : public QMessageBox
{
    Q_OBJECT

public:
    AlertBox(AlertQuestion::Icon kind, const QString &title, const QString &message, QWidget *parent = nullptr);

    AlertQuestion::Icon kind() const { return m_kind; }
    // The message below the title; the title stays.
    void setMessage(const QString &message);

private:
    AlertQuestion::Icon m_kind;
};

} // namespace pelidor
