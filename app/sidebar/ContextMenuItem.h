#pragma once

#include <QString>

#include <optional>

namespace pelidor {

// One entry of a context menu of the object tree. A separator has no title; "Open", the first
// item of every object row's menu, has a title and no action (it runs the row's own open).
template <typename Action>
struct ContextMenuItem {
    QString title;
    std::optional<Action> action;

    bool isSeparator() const { return title.isEmpty(); }
    static ContextMenuItem separator() { return {}; }

    friend bool operator==(const ContextMenuItem &, const ContextMenuItem &) = default;
};

} // namespace pelidor
