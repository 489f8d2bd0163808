/*
 * Checks the connection state machine by its two visible results, the effect that handle returns
 * and the state it leaves behind. A table crosses five starting states with five events, and
 * machineIn builds the starting state of a row by feeding a new machine the events that lead
 * there, so no test sets a state directly. Two further tests pin how failure messages compare and
 * how a loss, a failed reconnect and a new request follow each other on one machine.
 */
#include "core/driver/ConnectionStateMachine.h"

#include <gtest/gtest.h>

using namespace pelidor;
using Machine = ConnectionStateMachine;
using State = Machine::State;
using Event = Machine::Event;
using Effect = Machine::Effect;

namespace {

// The names are indexed by the integer value of the kind, so their order has to match the order of
// State::Kind. The text is used in failure output only.
std::string describe(const State &state)
{
    static const char *names[] = {"disconnected", "connecting", "connected", "reconnecting", "failed"};
    std::string text = names[int(state.kind())];
    // The message is part of the text because the table uses failed states with two different
    // messages.
    if (state.kind() == State::Kind::Failed)
        text += "(" + state.failureMessage().toStdString() + ")";
    return text;
}

// A machine in the given state, reached through events as its owner would.
Machine machineIn(const State &state)
{
    Machine m;
    switch (state.kind()) {
    case State::Kind::Disconnected:
        break;
    case State::Kind::Connecting:
        m.handle(Event::connectRequested());
        break;
    case State::Kind::Connected:
        m.handle(Event::connectRequested());
        m.handle(Event::didConnect());
        break;
    // A loss counts only once the machine is connected; sent while connecting it would be ignored,
    // so didConnect has to come first.
    case State::Kind::Reconnecting:
        m.handle(Event::connectRequested());
        m.handle(Event::didConnect());
        m.handle(Event::connectionLost());
        break;
    // The request must come before the failure, since didFail on a disconnected machine changes
    // nothing.
    case State::Kind::Failed:
        m.handle(Event::connectRequested());
        m.handle(Event::didFail(state.failureMessage()));
        break;
    }
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a Machine. A wrong path is reported here, apart from the row's own checks.
    EXPECT_EQ(m.state(), state);
    return m;
}

// One row of the table: handling `event` in state `from` must return `effect` and leave the
// machine in `to`.
struct Transition {
    State from;
    Event event;
    State to;
    Effect effect;
};

} // namespace

TEST(ConnectionStateMachineTest, FreshMachineIsDisconnected)
{
    EXPECT_EQ(Machine().state(), State::disconnected());
}

TEST(ConnectionStateMachineTest, FullTransitionTable)
{
    const State disconnected = State::disconnected();
    const State connecting = State::connecting();
    const State connected = State::connected();
    const State reconnecting = State::reconnecting();
    // The old message "x" and the new message "m" differ so that a row can tell a kept message
    // from a replaced one.
    const State failedX = State::failed(QStringLiteral("x"));
    const Event request = Event::connectRequested();
    const Event didConnect = Event::didConnect();
    const Event lost = Event::connectionLost();
    const Event close = Event::closeRequested();
    const Event failM = Event::didFail(QStringLiteral("m"));
    const State failedM = State::failed(QStringLiteral("m"));
    const Effect none = Effect::none();
    const Effect notifyFailedM = Effect::notifyFailed(QStringLiteral("m"));

    // A row with an unchanged state and no effect is an ignored event. A didConnect that arrives
    // after a close therefore cannot bring the connection back, while a close request is answered
    // with notifyDisconnected even when already disconnected.
    const Transition table[] = {
        {disconnected, request, connecting, Effect::beginConnect()},
        {disconnected, didConnect, disconnected, none},
        {disconnected, lost, disconnected, none},
        {disconnected, close, disconnected, Effect::notifyDisconnected()},
        {disconnected, failM, disconnected, none},

        {connecting, request, connecting, none},
        {connecting, didConnect, connected, none},
        {connecting, lost, connecting, none},
        {connecting, close, disconnected, Effect::notifyDisconnected()},
        {connecting, failM, failedM, notifyFailedM},

        {connected, request, connected, none},
        {connected, didConnect, connected, none},
        {connected, lost, reconnecting, Effect::beginReconnect()},
        {connected, close, disconnected, Effect::notifyDisconnected()},
        {connected, failM, connected, none},

        {reconnecting, request, reconnecting, none},
        {reconnecting, didConnect, connected, none},
        {reconnecting, lost, reconnecting, none},
        {reconnecting, close, disconnected, Effect::notifyDisconnected()},
        {reconnecting, failM, failedM, notifyFailedM},

        {failedX, request, connecting, Effect::beginConnect()},
        {failedX, didConnect, failedX, none},
        {failedX, lost, failedX, none},
        {failedX, close, disconnected, Effect::notifyDisconnected()},
        {failedX, failM, failedX, none}, // the first failure's message stays
    };
    for (const auto &t : table) {
        // Each row gets its own machine, so a failing row does not disturb the next.
        Machine m = machineIn(t.from);
        const Effect effect = m.handle(t.event);
        const std::string where = describe(t.from) + " + event " + std::to_string(int(t.event.kind()));
        EXPECT_EQ(effect, t.effect) << where;
        EXPECT_EQ(m.state(), t.to) << where << " -> " << describe(m.state());
    }
}

TEST(ConnectionStateMachineTest, FailureMessagesCompareAsText)
{
    // The first text holds é as one code point, the second as e plus a combining accent. They are
    // canonically equivalent, so they must be equal although their code units differ.
    EXPECT_EQ(State::failed(QStringLiteral("caf\u00E9")), State::failed(QStringLiteral("cafe\u0301")));
    EXPECT_NE(State::failed(QStringLiteral("a")), State::failed(QStringLiteral("b")));
    // A failure with a null message is still a failure.
    EXPECT_NE(State::failed(QString()), State::disconnected());
    // Case still counts, which keeps the comparison from being looser than canonical equivalence.
    EXPECT_NE(Effect::notifyFailed(QStringLiteral("a")), Effect::notifyFailed(QStringLiteral("A")));
}

TEST(ConnectionStateMachineTest, ReconnectsOncePerLoss)
{
    Machine m = machineIn(State::connected());
    EXPECT_EQ(m.handle(Event::connectionLost()), Effect::beginReconnect());
    // The second loss finds the machine already reconnecting, so no second attempt is started.
    EXPECT_EQ(m.handle(Event::connectionLost()), Effect::none());
    EXPECT_EQ(m.handle(Event::didFail(QStringLiteral("refused"))), Effect::notifyFailed(QStringLiteral("refused")));
    // A failed reconnect stays failed until the user asks again.
    EXPECT_EQ(m.handle(Event::connectionLost()), Effect::none());
    EXPECT_EQ(m.state(), State::failed(QStringLiteral("refused")));
    EXPECT_EQ(m.handle(Event::connectRequested()), Effect::beginConnect());
}
