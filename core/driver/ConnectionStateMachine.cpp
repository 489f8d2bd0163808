/*
 * Decides the next state and the owner's effect from the event kind and the current state; a pair
 * that does not fit changes nothing and yields None.
 */
#include "core/driver/ConnectionStateMachine.h"

namespace pelidor {

ConnectionStateMachine::Effect ConnectionStateMachine::handle(const Event &event)
{
    using S = State::Kind;
    const S current = m_state.kind();
    // Only an attempt in progress may succeed or fail, so a DidConnect or DidFail arriving after a
    // close leaves Disconnected standing.
    const bool attempting = current == S::Connecting || current == S::Reconnecting;

    switch (event.kind()) {
    case Event::Kind::ConnectRequested:
        if (current == S::Disconnected || current == S::Failed) {
            m_state = State::connecting();
            return Effect::beginConnect();
        }
        return Effect::none();
    case Event::Kind::DidConnect:
        if (attempting)
            m_state = State::connected();
        return Effect::none();
    case Event::Kind::ConnectionLost:
        if (current == S::Connected) {
            m_state = State::reconnecting();
            return Effect::beginReconnect();
        }
        return Effect::none();
    case Event::Kind::CloseRequested:
        // Accepted in every state, even Disconnected, so each close request is answered with a
        // notification.
        m_state = State::disconnected();
        return Effect::notifyDisconnected();
    case Event::Kind::DidFail:
        if (attempting) {
            m_state = State::failed(event.failureMessage());
            return Effect::notifyFailed(event.failureMessage());
        }
        return Effect::none();
    }
    Q_UNREACHABLE();
}

} // namespace pelidor
