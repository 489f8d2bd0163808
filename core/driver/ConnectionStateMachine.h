#pragma once

#include "core/models/DBValue.h"

#include <QString>

#include <variant>

namespace pelidor {

// The lifecycle of one saved connection. It only decides: its owner feeds it the events of
// user requests and of the driver, shows the state and carries out the returned effect.
class ConnectionStateMachine
{
public:
    class State
    {
    public:
        // In the order of the alternatives below.
        enum class Kind { Disconnected, Connecting, Connected, Reconnecting, Failed };

        static State disconnected() { return State(Disconnected{}); }
        static State connecting() { return State(Connecting{}); }
        static State connected() { return State(Connected{}); }
        static State reconnecting() { return State(Reconnecting{}); }
        static State failed(QString message) { return State(Failed{std::move(message)}); }

        Kind kind() const { return Kind(m_value.index()); }
        // The failure's message; valid only for Failed.
        const QString &failureMessage() const { return std::get<Failed>(m_value).message; }

        friend bool operator==(const State &, const State &) = default;

    private:
        struct Disconnected {
            friend bool operator==(Disconnected, Disconnected) = default;
        };
        struct Connecting {
            friend bool operator==(Connecting, Connecting) = default;
        };
        struct Connected {
            friend bool operator==(Connected, Connected) = default;
        };
        struct Reconnecting {
            friend bool operator==(Reconnecting, Reconnecting) = default;
        };
        struct Failed {
            QString message;
            // Messages compare by canonical equivalence: equivalent spellings are one message.
            friend bool operator==(const Failed &a, const Failed &b) { return canonicallyEqual(a.message, b.message); }
        };
        using Value = std::variant<Disconnected, Connecting, Connected, Reconnecting, Failed>;

        explicit State(Value value) : m_value(std::move(value)) {}
        Value m_value;
    };

    class Event
    {
    public:
        enum class Kind { ConnectRequested, DidConnect, ConnectionLost, CloseRequested, DidFail };

        static Event connectRequested() { return Event(ConnectRequested{}); }
        static Event didConnect() { return Event(DidConnect{}); }
        static Event connectionLost() { return Event(ConnectionLost{}); }
        static Event closeRequested() { return Event(CloseRequested{}); }
        static Event didFail(QString message) { return Event(DidFail{std::move(message)}); }

        Kind kind() const { return Kind(m_value.index()); }
        // The failure's message; valid only for DidFail.
        const QString &failureMessage() const { return std::get<DidFail>(m_value).message; }

        friend bool operator==(const Event &, const Event &) = default;

    private:
        struct ConnectRequested {
            friend bool operator==(ConnectRequested, ConnectRequested) = default;
        };
        struct DidConnect {
            friend bool operator==(DidConnect, DidConnect) = default;
        };
        struct ConnectionLost {
            friend bool operator==(ConnectionLost, ConnectionLost) = default;
        };
        struct CloseRequested {
            friend bool operator==(CloseRequested, CloseRequested) = default;
        };
        struct DidFail {
            QString message;
            // Messages compare by canonical equivalence: equivalent spellings are one message.
            friend bool operator==(const DidFail &a, const DidFail &b)
            {
                return canonicallyEqual(a.message, b.message);
            }
        };
        using Value = std::variant<ConnectRequested, DidConnect, ConnectionLost, CloseRequested, DidFail>;

        explicit Event(Value value) : m_value(std::move(value)) {}
        Value m_value;
    };

    class Effect
    {
    public:
        enum class Kind { None, BeginConnect, BeginReconnect, NotifyDisconnected, NotifyFailed };

        static Effect none() { return Effect(None{}); }
        static Effect beginConnect() { return Effect(BeginConnect{}); }
        static Effect beginReconnect() { return Effect(BeginReconnect{}); }
        static Effect notifyDisconnected() { return Effect(NotifyDisconnected{}); }
        static Effect notifyFailed(QString message) { return Effect(NotifyFailed{std::move(message)}); }

        Kind kind() const { return Kind(m_value.index()); }
        // The failure's message; valid only for NotifyFailed.
        const QString &failureMessage() const { return std::get<NotifyFailed>(m_value).message; }

        friend bool operator==(const Effect &, const Effect &) = default;

    private:
        struct None {
            friend bool operator==(None, None) = default;
        };
        struct BeginConnect {
            friend bool operator==(BeginConnect, BeginConnect) = default;
        };
        struct BeginReconnect {
            friend bool operator==(BeginReconnect, BeginReconnect) = default;
        };
        struct NotifyDisconnected {
            friend bool operator==(NotifyDisconnected, NotifyDisconnected) = default;
        };
        struct NotifyFailed {
            QString message;
            // Messages compare by canonical equivalence: equivalent spellings are one message.
            friend bool operator==(const NotifyFailed &a, const NotifyFailed &b)
            {
                return canonicallyEqual(a.message, b.message);
            }
        };
        using Value = std::variant<None, BeginConnect, BeginReconnect, NotifyDisconnected, NotifyFailed>;

        explicit Effect(Value value) : m_value(std::move(value)) {}
        Value m_value;
    };

    const State &state() const { return m_state; }

    // Applies one event and returns what the owner must do. Events that do not fit the current
    // state are ignored (None): a late report of an attempt that a close superseded, a second
    // connect request while one runs, a loss while a reconnect is already under way.
    Effect handle(const Event &event);

    friend bool operator==(const ConnectionStateMachine &, const ConnectionStateMachine &) = default;

private:
    State m_state = State::disconnected();
};

} // namespace pelidor
