#pragma once

#include "MonotonicClock.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace pelidor::bench {

// A QApplication that watches its own start-up from inside, for pelidor_startup_time. It sees
// every frame end (the delivery of a top-level widget's update request or of a window's expose
// event, which paint and flush) and every widget painted in it, and runs a list of steps: each
// step's test is asked after every frame until it holds, its time is noted and its action runs.
// After the last step it waits for the event loop to answer within `answerMs` (a 1 ms timer
// firing no later than that after its previous tick), watches the loop a second longer, prints
// the times on stdout ("NAME NANOSECONDS" against CLOCK_MONOTONIC, and the longest waits of the
// loop in ms) and ends the process at once: nothing is written at exit, so every run starts from
// the same files. The loop's waits are measured as StallMeter does, from the first frame on.
class WatchedApplication : public QApplication
{
public:
    struct Step {
        const char *name;
        std::function<bool()> reached;
        std::function<void()> then = {};
    };

    static constexpr qint64 answerMs = 16;
    static constexpr qint64 defaultSettleMs = 1000;
    static constexpr qint64 giveUpMs = 30'000;
    static constexpr qint64 traceNs = 1'000'000;

    WatchedApplication(int &argc, char **argv) : QApplication(argc, argv)
    {
        // With PELIDOR_STARTUP_TRACE set, every event that keeps the loop 1 ms or more goes to
        // stderr, with its time since the application object was made and its span against
        // CLOCK_MONOTONIC (to cut a profile by event).
        m_trace = qEnvironmentVariableIsSet("PELIDOR_STARTUP_TRACE");
        // PELIDOR_STARTUP_SETTLE_MS shortens the watch after the answer (0 for a profile of the
        // start-up alone).
        bool given = false;
        const int settle = qEnvironmentVariableIntValue("PELIDOR_STARTUP_SETTLE_MS", &given);
        if (given)
            m_settleMs = settle;
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_ticker.start();
        m_lastTick = monotonicNs();
        m_started = m_lastTick;
        m_times.append({"application", m_started});
    }

    void setSteps(QList<Step> steps) { m_steps = std::move(steps); }
    // A mark noted at the first tick after the last step at which its test holds: what the
    // program still does once the content is shown.
    void setMark(const char *name, std::function<bool()> reached)
    {
        m_markName = name;
        m_mark = std::move(reached);
    }

    // Whether the widget and every descendant that shows on screen now has painted since it was
    // last shown: what the user sees of it is drawn.
    bool drawn(const QWidget *root) const
    {
        if (!root || !root->isVisible())
            return false;
        if (!isDrawn(root))
            return false;
        const QList<QWidget *> children = root->findChildren<QWidget *>();
        return std::all_of(children.cbegin(), children.cend(), [this](const QWidget *child) { return isDrawn(child); });
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only the GUI thread's events; other threads deliver theirs through here too.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint) {
            m_painted.insert(receiver);
        } else if (type == QEvent::Hide || type == QEvent::DeferredDelete) {
            m_painted.remove(receiver);
        }
        const bool frame = (type == QEvent::UpdateRequest && receiver->isWidgetType()
                            && static_cast<QWidget *>(receiver)->isWindow())
                           || (type == QEvent::Expose && receiver->isWindowType());
        const qint64 begin = m_trace && m_depth == 0 ? monotonicNs() : 0;
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        if (begin && monotonicNs() - begin >= traceNs)
            std::fprintf(stderr, "%8.1f ms  %6.1f ms  %s %s (event %d) [%lld %lld]\n", double(begin - m_started) / 1e6,
                         double(monotonicNs() - begin) / 1e6, receiver->metaObject()->className(),
                         qPrintable(receiver->objectName()), int(type), static_cast<long long>(begin),
                         static_cast<long long>(monotonicNs()));
        if (frame)
            frameEnded();
        return result;
    }

private:
    bool isDrawn(const QWidget *widget) const
    {
        return !widget->isVisible() || widget->visibleRegion().isEmpty() || m_painted.contains(widget);
    }

    void frameEnded()
    {
        while (m_next < m_steps.size() && m_steps[m_next].reached()) {
            const Step &step = m_steps[m_next++];
            const qint64 now = monotonicNs();
            m_times.append({step.name, now});
            if (m_trace)
                std::fprintf(stderr, "%8.1f ms  %s\n", double(now - m_started) / 1e6, step.name);
            // The loop's waits count from the first step on (the window on screen).
            if (m_next == 1)
                m_lastTick = now;
            if (step.then)
                QTimer::singleShot(0, this, step.then);
        }
    }

    void tick()
    {
        const qint64 now = monotonicNs();
        const qint64 waitedNs = now - m_lastTick;
        m_lastTick = now;
        if (m_next < m_steps.size()) {
            if (m_next > 0)
                m_longestBeforeNs = std::max(m_longestBeforeNs, waitedNs);
            if (now - m_started > giveUpMs * 1'000'000)
                finish(QStringLiteral("never reached: %1").arg(QLatin1String(m_steps[m_next].name)));
            return;
        }
        if (m_mark && m_mark()) {
            m_times.append({m_markName, now});
            m_mark = {};
        }
        if (!m_answered) {
            m_longestBeforeNs = std::max(m_longestBeforeNs, waitedNs);
            if (waitedNs <= answerMs * 1'000'000) {
                m_answered = now;
                m_times.append({"answering", now});
                if (m_settleMs == 0)
                    finish({});
            }
            return;
        }
        m_longestAfterNs = std::max(m_longestAfterNs, waitedNs);
        if (now - m_answered >= m_settleMs * 1'000'000)
            finish({});
    }

    void finish(const QString &failure)
    {
        for (const auto &[name, ns] : std::as_const(m_times))
            std::printf("%s %lld\n", name, static_cast<long long>(ns));
        std::printf("longest-wait-until-answering-ms %.2f\n", double(m_longestBeforeNs) / 1e6);
        std::printf("longest-wait-after-answering-ms %.2f\n", double(m_longestAfterNs) / 1e6);
        if (!failure.isEmpty())
            std::printf("failed %s\n", qPrintable(failure));
        std::fflush(stdout);
        _exit(failure.isEmpty() ? 0 : 1);
    }

    QList<Step> m_steps;
    const char *m_markName = nullptr;
    std::function<bool()> m_mark;
    qsizetype m_next = 0;
    QSet<const QObject *> m_painted;
    QList<std::pair<const char *, qint64>> m_times;
    QTimer m_ticker;
    qint64 m_started = 0;
    qint64 m_lastTick = 0;
    qint64 m_answered = 0;
    qint64 m_longestBeforeNs = 0;
    qint64 m_longestAfterNs = 0;
    bool m_trace = false;
    qint64 m_settleMs = defaultSettleMs;
    int m_depth = 0;
};

} // namespace pelidor::bench
