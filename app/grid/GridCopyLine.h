#pragma once

#include "app/base/AppSeams.h"
#include "core/importexport/CopyOutcome.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>
#include <stop_token>

class QPushButton;

namespace pelidor {

// Runs the copies of a grid's host and shows, under the grid, that one is reading cut values
// again: a busy line with Cancel. The clipboard is written only when the copy is done; a
// cancelled copy writes nothing. A copy that leaves cut cells is told in an alert that names
// them, over the host's window. A new copy stops the one still reading.
class GridCopyLine final : public QFrame
{
    Q_OBJECT
public:
    // Starts a store's copy operation. It is called once and dropped when run() returns, so it
    // hands its values to the operation rather than being a coroutine that keeps captures.
    using Copy = std::function<QCoro::Task<CopyOutcome>(std::stop_token)>;

    explicit GridCopyLine(AppSeams seams, QWidget *parent = nullptr);
    ~GridCopyLine() override;

    // Starts `copy`; the line shows while it has not finished. The returned wait is over once
    // the clipboard is written or the copy refused or cancelled (tests await it).
    QCoro::Task<> run(Copy copy);
    void cancel();
    bool isReading() const { return m_stop.has_value(); }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void finish(const CopyOutcome &outcome);
    void tell(AlertQuestion question);

    AppSeams m_seams;
    QPushButton *m_cancel;
    std::optional<std::stop_source> m_stop;
    quint64 m_generation = 0;
};

} // namespace pelidor
