#pragma once

#include "app/base/AlertQuestion.h"
#include "app/base/AppSeams.h"
#include "core/workspace/UnsavedWork.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>

class QWidget;

namespace pelidor {

class ConnectionWorkspace;

// The one question asked before a tab the user closes takes unpersisted work with it: grid
// edits of a table tab, result edits of an SQL tab, a structure draft that differs from the
// table, a transaction open on an SQL tab's session (UnsavedWork::droppedByClosing). It only
// answers; callers close. Tabs the workspace closes by itself never ask.
namespace TabCloseGuard {

// "Discard N staged change(s)?" with "Discard and Close" (default) and "Cancel".
AlertQuestion question(int changeCount);
// The question for what closing the tab drops: the one above for staged changes alone; with an
// open transaction, "Discard unsaved work in this tab?" naming what the tab holds as the quit
// question does. `dropped` must not be empty.
AlertQuestion question(const UnsavedWork &dropped);

// True when the tab may close: it holds nothing closing would drop, or the user chose to
// discard it. Asks over `parent` and resumes after the answer.
QCoro::Task<bool> confirmClose(const ConnectionWorkspace &workspace, QUuid tabID, AppSeams seams, QWidget *parent);

// Closes the tab after the guard; nothing when the user keeps it or the workspace is gone.
QCoro::Task<> closeTab(QPointer<ConnectionWorkspace> workspace, QUuid tabID, AppSeams seams, QPointer<QWidget> parent);

// "Discard unsaved work in N tab(s)?" for Close Other Tabs, a line per tab that holds something
// ("• tab: what it holds", in the quit question's words), "Discard and Close" (default) and
// "Cancel". `dropped` must not be empty.
AlertQuestion othersQuestion(const QList<UnsavedWork> &dropped);

// Closes every tab but `keptTabID`, as the strip is now, after one question naming every one of
// them that holds something; Cancel keeps them all.
QCoro::Task<> closeOtherTabs(QPointer<ConnectionWorkspace> workspace, QUuid keptTabID, AppSeams seams,
                             QPointer<QWidget> parent);

} // namespace TabCloseGuard

} // namespace pelidor
