/*
 * Maps each kind of connection state to a fixed text and dot colour, with the two waiting kinds
 * sharing orange; only a failed state takes its text from the state itself and sets the failure
 * flag.
 */
#include "app/base/ConnectionStateDisplay.h"

#include "app/base/TextStyles.h"

namespace pelidor {

ConnectionStateDisplay ConnectionStateDisplay::of(const ConnectionStateMachine::State &state)
{
    using Kind = ConnectionStateMachine::State::Kind;
    switch (state.kind()) {
    case Kind::Disconnected:
        return {QStringLiteral("Not connected"), TextStyles::gray()};
    case Kind::Connecting:
        return {QStringLiteral("Connecting…"), TextStyles::orange()};
    case Kind::Connected:
        return {QStringLiteral("Connected"), TextStyles::green()};
    case Kind::Reconnecting:
        return {QStringLiteral("Reconnecting…"), TextStyles::orange()};
    case Kind::Failed:
        return {state.failureMessage(), TextStyles::red(), true};
    }
    // Reached only by a value outside the kinds above: blank text, an invalid colour, no failure.
    return {};
}

} // namespace pelidor
