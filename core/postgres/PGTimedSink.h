#pragma once

#include "core/postgres/PGStatementGuard.h"
#include "core/postgres/PGStatementSink.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelidor {

class PGSession;

// A statement's sink under a client-side time-out (PGStatementGuard): past it the statement is
// cancelled through `cancel`, and a server that has not ended it once the cancel's grace is over
// has the session ended; its outcome is then the time-out's error. For statements of the
// connection's own that have no guard of their own (a trace's reads, the savepoint around them).
// A statement that must not be cut short passes a `cancel` that sends nothing: it is waited for
// until the grace is over.
class PGTimedSink final : public PGStatementSink, public std::enable_shared_from_this<PGTimedSink>
{
public:
    static std::shared_ptr<PGTimedSink> make(std::shared_ptr<PGStatementSink> inner, std::weak_ptr<PGSession> session,
                                             std::optional<double> seconds, PGStatementGuard::CancelRequest cancel)
    {
        auto sink = std::shared_ptr<PGTimedSink>(new PGTimedSink(std::move(inner)));
        std::weak_ptr<PGTimedSink> weak = sink;
        sink->m_guard = std::make_shared<PGStatementGuard>(std::move(session), seconds, std::move(cancel),
                                                           [weak](std::exception_ptr error) {
                                                               if (auto self = weak.lock()) {
                                                                   auto keep = std::exchange(self->m_heldSelf, nullptr);
                                                                   self->m_inner->onEnd(error);
                                                               }
                                                           });
        return sink;
    }

    void onSent() override
    {
        m_guard->sent();
        m_inner->onSent();
        // Stopped while it waited behind the statements sent before it in its piece.
        if (std::exchange(m_stopWhenSent, false))
            m_guard->callerLeft();
    }
    Plan onDescribed(const pg_result *description) override { return m_inner->onDescribed(description); }
    void onAnswered(const QByteArray &answer) override { m_inner->onAnswered(answer); }
    bool onResult(PGResultPtr result) override
    {
        m_guard->answered();
        return m_inner->onResult(std::move(result));
    }
    bool onCopyData(QByteArrayView data) override
    {
        m_guard->answered();
        return m_inner->onCopyData(data);
    }
    bool onInputDrained() override { return m_inner->onInputDrained(); }
    void onEnd(std::exception_ptr error) override
    {
        // An end that comes while a cancel request is on its way waits for it.
        if (m_guard->admitEnd(error))
            m_inner->onEnd(error);
        else
            m_heldSelf = shared_from_this();
    }

    const std::shared_ptr<PGStatementSink> &inner() const { return m_inner; }

    // Of reads a caller gave up on, sent or to be sent in this order, the first one that has not
    // ended is cancelled on the server through its own guard (PGStatementGuard::callerLeft): at
    // once while it runs, or as soon as it does (the session tells a statement sent ahead in a
    // piece that it is sent only once those before it have ended). Those after it in one piece
    // (PGSession's Segment) end with it: the server skips them after a failure. On the session's
    // thread.
    static void cancelFirstRunning(const std::vector<std::weak_ptr<PGTimedSink>> &reads)
    {
        for (const std::weak_ptr<PGTimedSink> &read : reads) {
            const std::shared_ptr<PGTimedSink> alive = read.lock();
            if (!alive || alive->m_guard->hasEnded())
                continue;
            if (!alive->m_guard->callerLeft())
                alive->m_stopWhenSent = true;
            return;
        }
    }

private:
    explicit PGTimedSink(std::shared_ptr<PGStatementSink> inner) : m_inner(std::move(inner)) {}

    std::shared_ptr<PGStatementSink> m_inner;
    std::shared_ptr<PGStatementGuard> m_guard;
    std::shared_ptr<PGTimedSink> m_heldSelf;
    bool m_stopWhenSent = false;
};

} // namespace pelidor
