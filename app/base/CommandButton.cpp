#include "app/base/CommandButton.h"

#include "app/base/CommandActions.h"
#include "app/base/CommandDefinition.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QPointer>

namespace pelidor {

namespace {

// Keeps a button joined to its window's action of a command. The window is known only once the
// button is shown in it (views are built before they are put into a window), so it joins then,
// and again should it be shown in another window.
class CommandButtonBinding : public QObject
{
public:
    CommandButtonBinding(QAbstractButton *button, AppCommands::Command command)
        : QObject(button)
        , m_button(button)
        , m_command(command)
    {
        button->setEnabled(false);
        button->installEventFilter(this);
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (m_action)
                m_action->trigger();
        });
        join();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            join();
        return false;
    }

private:
    void join()
    {
        CommandActions *commands = CommandActions::of(m_button);
        QAction *action = commands ? commands->action(m_command) : nullptr;
        if (action == m_action)
            return;
        disconnect(m_followed);
        m_action = action;
        if (action)
            m_followed = connect(action, &QAction::enabledChanged, m_button, &QAbstractButton::setEnabled);
        m_button->setEnabled(action && action->isEnabled());
    }

    QAbstractButton *const m_button;
    const AppCommands::Command m_command;
    QPointer<QAction> m_action;
    QMetaObject::Connection m_followed;
};

} // namespace

void CommandButton::bind(QAbstractButton *button, AppCommands::Command command, const QString &help, Shortcut shortcut)
{
    const CommandDefinition &definition = CommandDefinition::of(command);
    const QString text = shortcut == Shortcut::Named ? definition.toolTip(help) : definition.helpText(help);
    button->setToolTip(text);
    // A button showing its text is named by it; an icon-only one by its help.
    if (button->text().isEmpty())
        button->setAccessibleName(text);
    new CommandButtonBinding(button, command);
}

} // namespace pelidor
