#pragma once

#include <QString>
#include <QStringList>

namespace pelidor {

// Where a backup or a restore stands: the form is edited, the program is being located and the
// command built, the command waits for review (after a cancelled run, with what the cancel
// left), the program runs, it ran to its end (with the errors it reported and went past, if any,
// and whether they made it roll its work back, and the messages that read neither as errors nor
// as anything else, and the other databases the script connected to), or it failed with a text
// that says why.
struct ToolRunPhase {
    enum class Kind { Configuring, Preparing, Reviewing, Running, Finished, Failed };

    Kind kind = Kind::Configuring;
    QString message;                 // the failure text; reviewing: what a cancelled run left, if told
    int errorCount = 0;              // finished: the errors the program went past; 0 in every other phase
    bool rolledBack = false;         // finished with errors: the program's work was rolled back at its end
    int unreadMessages = 0;          // finished: messages that could be errors or not: the outcome is unknown
    QStringList otherDatabases = {}; // finished: where the script's \connect took part of its work

    static ToolRunPhase configuring() { return {Kind::Configuring, {}}; }
    static ToolRunPhase preparing() { return {Kind::Preparing, {}}; }
    static ToolRunPhase reviewing(QString cancelled = {}) { return {Kind::Reviewing, std::move(cancelled)}; }
    static ToolRunPhase running() { return {Kind::Running, {}}; }
    static ToolRunPhase finished(int errorCount = 0, bool rolledBack = false, int unreadMessages = 0,
                                 QStringList otherDatabases = {})
    {
        return {Kind::Finished,           {}, errorCount, errorCount > 0 && rolledBack, unreadMessages,
                std::move(otherDatabases)};
    }
    static ToolRunPhase failed(QString message) { return {Kind::Failed, std::move(message)}; }

    bool is(Kind other) const { return kind == other; }
    // Finished with errors, with an outcome that is not known, or partly elsewhere: not cleanly.
    bool finishedUncleanly() const { return errorCount > 0 || unreadMessages > 0 || !otherDatabases.isEmpty(); }

    friend bool operator==(const ToolRunPhase &, const ToolRunPhase &) = default;
};

} // namespace pelidor
