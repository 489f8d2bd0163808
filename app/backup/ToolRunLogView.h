#pragma once

#include "app/base/AppFonts.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

// The live output of a client program: while it runs, a spinner and a clock counting up from its
// start; always, the last lines of its output, selectable, following new output to the bottom.
// A plain view: its sheet hands it the lines, the start time and whether the program still runs.
class ToolRunLogView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int logAreaHeight = 180;

    explicit ToolRunLogView(const AppFonts &fonts, QWidget *parent = nullptr);

    // Shows the lines verbatim and scrolls to the newest; the first lines after construction
    // are shown without scrolling.
    void setLines(const QStringList &lines);
    void setStartedAt(std::optional<QDateTime> startedAt);
    void setRunning(bool running);

    const QStringList &lines() const { return m_lines; }
    bool isRunning() const { return m_running; }
    // The clock's text ("1:02:03"); empty while no clock is shown.
    QString elapsedText() const;

    // Hours always shown: "0:00:05", "12:03:40".
    static QString formatElapsed(qint64 seconds);

private:
    void updateClock();

    QStringList m_lines;
    std::optional<QDateTime> m_startedAt;
    bool m_running = false;
    bool m_hasShownLines = false;

    kit::BusyIndicator *m_spinner;
    QWidget *m_progressRow = nullptr;
    QLabel *m_clock;
    QPlainTextEdit *m_log;
    QTimer m_clockTimer;
};

} // namespace pelidor
