#pragma once

#include <QString>

#include <utility>

namespace pelidor {

// Where a store's load stands.
struct LoadPhase {
    enum class Kind {
        Idle,    // nothing loaded yet
        Loading, // a load is running
        Loaded,  // the last load applied its result
        Failed,  // the last load failed; `message` is its text
    };
    Kind kind = Kind::Idle;
    QString message{};

    static LoadPhase idle() { return {}; }
    static LoadPhase loading() { return {Kind::Loading, {}}; }
    static LoadPhase loaded() { return {Kind::Loaded, {}}; }
    static LoadPhase failed(QString message) { return {Kind::Failed, std::move(message)}; }

    friend bool operator==(const LoadPhase &, const LoadPhase &) = default;
};

} // namespace pelidor
