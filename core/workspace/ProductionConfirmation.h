#pragma once

#include "core/models/EnvironmentTag.h"
#include "core/models/TableIdentifier.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace pelidor {

class ConnectionWorkspace;
struct TableDraft;

// A question asked before work that changes data on a connection tagged production. The
// button that goes ahead comes first, "Cancel" second.
struct ProductionQuestion {
    QString title;
    QString text;
    QString proceedLabel;
    // The button that goes ahead is not the default one (Return does not press it).
    bool proceedIsDestructive = false;

    bool operator==(const ProductionQuestion &) const = default;
};

// Told instead of asking when the connection the work belongs to is gone.
struct ProductionRefusal {
    QString title;
    QString text;

    bool operator==(const ProductionRefusal &) const = default;
};

// The one rule before data-changing work (running statements that may change data, persisting
// staged edits or structure changes, importing, restoring): the connection's tag is read at the
// moment the work is about to start, so a connection re-tagged since its window opened counts as
// it is now. A connection tagged production asks every time and goes ahead only on the first
// button; any other tag goes ahead without a question. A connection whose workspace is gone has
// no tag to read: the work is refused and the user is told why, never run unasked. The same holds
// when the workspace goes while the question is open.
namespace ProductionConfirmation {

// The connection's tag now; none once its workspace is gone.
using TagReader = std::function<std::optional<EnvironmentTag>()>;
// Shows the question; answers whether the user chose to go ahead.
using Ask = std::function<QCoro::Task<bool>(ProductionQuestion)>;
// Shows the refusal; nothing waits for it.
using Tell = std::function<void(ProductionRefusal)>;

enum class Step { Proceed, Ask, Refuse };
Step stepFor(const std::optional<EnvironmentTag> &tag);

// The workspace's tag, read each time; none once the workspace is destroyed.
TagReader tagOf(const ConnectionWorkspace *workspace);

// Whether the work may start, by the rule above. `ask` is called only on production, `tell`
// only when the connection is gone; both on the calling (GUI) thread.
QCoro::Task<bool> confirm(TagReader tagNow, ProductionQuestion question, Ask ask, Tell tell);
// The same for work the user is asked about on every connection (a statement that may change
// data run again for an export): asked once, with `question` as it stands, or on production with
// the tag's warning line before its text; asked again with the warning when the connection was
// tagged production while the question without it was open. Refused as confirm() refuses.
QCoro::Task<bool> confirmEveryTime(TagReader tagNow, ProductionQuestion question, Ask ask, Tell tell);

// The questions, one per kind of work.
ProductionQuestion runQuestion(qint64 statementCount);
ProductionQuestion resultPersistQuestion(qint64 editCount);
ProductionQuestion tablePersistQuestion(qint64 changeCount, const TableIdentifier &table);
// Names the table as the draft does now (a rename's new name).
ProductionQuestion structurePersistQuestion(const TableDraft &draft);
ProductionQuestion importQuestion(const QString &fileName, const QString &targetDisplayName);
// `dumpFile` is a path; none while no file is chosen.
ProductionQuestion restoreQuestion(const std::optional<QString> &dumpFile, const QString &database);
// Why an export runs a result's statement again: what of the result the tab does not hold as the
// server sent it.
enum class RerunReason {
    // Only its first rows.
    FirstRows,
    // Values cut for the grid.
    CutValues,
    // Rows changed by edits persisted from the tab: it holds the values as typed, not as stored.
    PersistedEdits,
};
// Before an export runs again a statement that may change data, whose result the tab holds
// `heldRows` rows of, for `reason`. Asked on every connection (confirmEveryTime).
ProductionQuestion exportRerunQuestion(qint64 heldRows, RerunReason reason);

ProductionRefusal refusal();
// The warning line of a confirmation that asks in its own way (typing an object's name).
QString taggedWarning();

} // namespace ProductionConfirmation

} // namespace pelidor
