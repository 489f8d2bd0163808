#pragma once

#include "app/base/AlertQuestion.h"
#include "core/workspace/SQLEditorStore.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelidor {

class AlertAsker;
class ConnectionWorkspace;

// The questions a SQL tab asks before a run or a persist goes ahead. They are asked over the
// window where their command was given (every window over the tab has a view of its own,
// and the store keeps the callbacks the last one installed); without one, over the tab's view,
// or over its window once the view is gone (the store keeps the callbacks after the view
// closes). Never skipped; only the first button goes on.
namespace SQLTabConfirmations {

// Staged result edits that a new run would drop.
AlertQuestion discardQuestion(qint64 editCount);

// Where a question is asked: over the view while it exists, else over the window it was in.
struct Anchor {
    QPointer<QWidget> view;
    QPointer<QWidget> window;

    QWidget *widget() const { return view ? view.data() : window.data(); }
    // The window of the widget that gave the command (`origin`), when it is one; else widget().
    QWidget *over(QObject *origin) const;
};

// The store's confirmDiscardResults: always asks.
SQLEditorStore::Confirmation discardResults(Anchor anchor, std::shared_ptr<AlertAsker> asker);
// The store's confirmMutatingRun: the production confirmation, reading the tag when it asks.
SQLEditorStore::Confirmation mutatingRun(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                         QPointer<ConnectionWorkspace> workspace);
// The store's confirmExportRerun: asked on every connection, with the production warning on
// production, reading the tag when it asks.
SQLEditorStore::RerunConfirmation exportRerun(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                              QPointer<ConnectionWorkspace> workspace);
// Whether staged result edits may be persisted: the production confirmation, over `origin`.
QCoro::Task<bool> persistOnProduction(Anchor anchor, std::shared_ptr<AlertAsker> asker,
                                      QPointer<ConnectionWorkspace> workspace, qint64 editCount, QObject *origin);

} // namespace SQLTabConfirmations

} // namespace pelidor
