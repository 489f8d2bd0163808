#pragma once

#include "app/base/AppCommands.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QKeyEvent;

namespace pelidor {

// One command of the window, defined once: where the menus show it, its title, the help text a
// button bound to it shows, its keys, when it is enabled and what it does. The rules read an
// AppCommands (the root, the active tab's records and the focused control, as they are when
// asked), so a menu item, its key and every button bound to the command agree by construction.
// The window makes one action per command from these (MenuCommands); a button joins it through
// CommandButton. Adding a command is a value in AppCommands::Command and a row in all().
//
// No key press matches two keys of the table, or Qt would run neither of their commands. Qt's
// shortcuts match a press by the key's unshifted symbol with every modifier held, and by the
// symbol Shift typed with Shift left out: Ctrl+Shift+[ on a US keyboard matches "Ctrl+Shift+["
// and "Ctrl+{", so a command has one of them only.
struct CommandDefinition {
    enum class Menu { File, Edit, Navigate, Table, Query, Database, Help };
    // Whose the keys are first. A command's keys win over the focused control's own binding of
    // them while the command is enabled; a focused control's keys (the Edit menu's) stay the
    // control's, and the command runs on them only where the control leaves them.
    enum class KeyOwner { Command, FocusedControl };

    AppCommands::Command command;
    Menu menu;
    bool separatorBefore = false;
    QString title;
    QString help;             // what a button bound to it says; the title when empty
    QList<QKeySequence> keys; // the first one is the one shown
    KeyOwner keyOwner = KeyOwner::Command;
    std::function<bool(const AppCommands &)> isEnabled;
    // Null for the commands the window runs itself ("Close Tab" asks first, "Open SQL File…"
    // opens a panel).
    std::function<void(const AppCommands &)> perform;

    // Every command, in menu order. Made on first use (the standard keys need the application).
    static const QList<CommandDefinition> &all();
    // The row of a command.
    static const CommandDefinition &of(AppCommands::Command command);

    // Whether a key press is one of the command's keys, as a control that takes the key on the
    // command's behalf sees it (the keypad's flag aside), a symbol typed with Shift as Qt's
    // shortcuts match it.
    bool matches(const QKeyEvent &press) const;
    // The first key in the desktop's own notation ("Ctrl+Shift+P"); empty without keys.
    QString shortcutText() const;
    // `help`, else the command's own help text, else its title.
    QString helpText(const QString &help = QString()) const;
    // "help (shortcut)" with helpText(help), or the help alone for a command without keys.
    QString toolTip(const QString &help = QString()) const;
};

} // namespace pelidor
