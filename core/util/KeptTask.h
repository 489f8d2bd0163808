#pragma once

#include "core/util/CancellationError.h"
#include "core/util/Generation.h"

#include <stop_token>

namespace pelidor {

// The one running task of a kind that an owner (a store, a view) keeps: starting the same kind
// of work again cancels the previous run, and so does the owner's destruction. Coroutines are
// detached from their owner, so a run gets a ticket and checks it after every suspension,
// before it touches the owner's state: a superseded or cancelled run stops there.
class KeptTask
{
public:
    struct Ticket {
        std::stop_token token;
        Generation::Value generation = 0;

        bool stopRequested() const { return token.stop_requested(); }
    };

    KeptTask() = default;
    KeptTask(const KeptTask &) = delete;
    KeptTask &operator=(const KeptTask &) = delete;
    ~KeptTask() { cancel(); }

    // Cancels the previous run and returns the ticket of the new one.
    Ticket start()
    {
        m_source.request_stop();
        m_source = std::stop_source();
        m_running = true;
        return {m_source.get_token(), m_generation.advance()};
    }

    void cancel()
    {
        m_source.request_stop();
        m_generation.advance();
        m_running = false;
    }

    // True while the ticket belongs to the latest run and nothing cancelled it.
    bool isCurrent(const Ticket &ticket) const
    {
        return !ticket.token.stop_requested() && m_generation.isCurrent(ticket.generation);
    }

    // Marks the run of this ticket finished, if it is still the latest.
    void finish(const Ticket &ticket)
    {
        if (m_generation.isCurrent(ticket.generation))
            m_running = false;
    }

    bool isRunning() const { return m_running; }

private:
    std::stop_source m_source;
    Generation m_generation;
    bool m_running = false;
};

// Throws CancellationError when the ticket's run was cancelled or superseded.
inline void throwIfSuperseded(const KeptTask &owner, const KeptTask::Ticket &ticket)
{
    if (!owner.isCurrent(ticket))
        throw CancellationError();
}

} // namespace pelidor
