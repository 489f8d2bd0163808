#pragma once

#include "app/base/AlertQuestion.h"
#include "core/workspace/UnsavedWork.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pelidor {

// The words every question before unpersisted work is dropped shares (quitting, disconnecting,
// deleting a connection, closing other tabs): a line per tab naming what it holds.
namespace UnsavedWorkQuestion {

// The most tabs a question names one by one; the rest are counted.
constexpr qsizetype listedTabLimit = 10;

// "• connection › tab: what it holds" ("• tab: what it holds" when the connection's name is
// empty) for the first `listedTabLimit` tabs, then "and N more tab(s)".
QStringList lines(const QList<UnsavedWork> &dropped);

// "Discard unsaved work in N tab(s)?", `lead` and the lines, `discard` (default) and "Cancel".
// `dropped` must not be empty.
AlertQuestion question(const QList<UnsavedWork> &dropped, const QString &lead, const QString &discard);

} // namespace UnsavedWorkQuestion

} // namespace pelidor
