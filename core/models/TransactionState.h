#pragma once

namespace pelidor {

// The state of a session's explicit transaction block.
enum class TransactionState {
    Idle,   // no block open; statements commit on their own
    Active, // a block is open and its statements succeeded so far
    Failed, // a block is open and a statement failed; the server ignores the rest until it ends
};

// A failed block still counts as open until it is ended.
constexpr bool isOpen(TransactionState state)
{
    return state != TransactionState::Idle;
}

} // namespace pelidor
