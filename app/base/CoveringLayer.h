#pragma once

namespace pelidor {

// A layer over a window's content (a panel, an overlay) that the window's commands never act
// through: while the focus is on it or inside it, a command's key does nothing to what it covers,
// since the user cannot see what the command would change. The layer's own keys (Return, Escape,
// arrows, and a focused field's editing keys) work as ever. A widget opts in by deriving from it;
// the window's commands find it from the focus widget up.
class CoveringLayer
{
public:
    virtual ~CoveringLayer() = default;

protected:
    CoveringLayer() = default;
    CoveringLayer(const CoveringLayer &) = default;
    CoveringLayer &operator=(const CoveringLayer &) = default;
};

} // namespace pelidor
