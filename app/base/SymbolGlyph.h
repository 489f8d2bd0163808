#pragma once

#include <array>
#include <string_view>

namespace pelidor {

// A symbol name the interface uses and the glyph of the bundled icon set drawn for it: a file
// of the set's "outline" or "filled" folder, without ".svg".
struct SymbolGlyph {
    std::string_view name;
    std::string_view file;
};

// Every symbol the program draws. The build compiles exactly the glyph files named here into
// the resources (third_party/CMakeLists.txt reads this table), so a name is added here and
// nowhere else. Each command has a glyph of its own; filled variants stand for the filled
// names and for states (an active filter).
inline constexpr std::array symbolGlyphs{
    // commands
    SymbolGlyph{"play.fill", "filled/player-play"},
    SymbolGlyph{"forward.fill", "filled/player-track-next"},
    SymbolGlyph{"stop.fill", "filled/player-stop"},
    SymbolGlyph{"square.and.arrow.down", "outline/device-floppy"},
    SymbolGlyph{"square.and.arrow.up", "outline/table-export"},
    SymbolGlyph{"wand.and.stars", "outline/wand"},
    SymbolGlyph{"doc.text.magnifyingglass", "outline/file-search"},
    SymbolGlyph{"arrow.uturn.backward", "outline/arrow-back-up"},
    SymbolGlyph{"checkmark", "outline/check"},
    SymbolGlyph{"plus", "outline/plus"},
    SymbolGlyph{"plus.circle", "outline/circle-plus"},
    SymbolGlyph{"minus.circle", "outline/circle-minus"},
    // New Connection: the empty sidebar tells to click "+" in the toolbar, so its plus is the glyph
    SymbolGlyph{"link.badge.plus", "outline/square-rounded-plus"},
    SymbolGlyph{"xmark", "outline/x"},
    SymbolGlyph{"xmark.circle", "outline/circle-x"},
    SymbolGlyph{"line.3.horizontal.decrease.circle", "outline/filter"},
    SymbolGlyph{"line.3.horizontal.decrease.circle.fill", "filled/filter"},
    SymbolGlyph{"rectangle.split.3x1", "outline/columns-3"},
    SymbolGlyph{"arrow.clockwise", "outline/refresh"},
    SymbolGlyph{"sidebar.right", "outline/layout-sidebar-right"},
    SymbolGlyph{"arrow.up.left.and.arrow.down.right", "outline/arrows-diagonal"},
    SymbolGlyph{"arrow.forward.circle", "outline/circle-arrow-right"},
    SymbolGlyph{"chevron.left", "outline/chevron-left"},
    SymbolGlyph{"chevron.right", "outline/chevron-right"},
    SymbolGlyph{"chevron.up.chevron.down", "outline/selector"},
    // places and modes
    SymbolGlyph{"square.grid.2x2", "outline/layout-grid"},
    SymbolGlyph{"star", "outline/star"},
    SymbolGlyph{"clock.arrow.circlepath", "outline/history"},
    SymbolGlyph{"gearshape", "outline/settings"},
    SymbolGlyph{"text.cursor", "outline/cursor-text"},
    SymbolGlyph{"wrench.and.screwdriver", "outline/tools"},
    // things
    SymbolGlyph{"cylinder.split.1x2", "outline/database"},
    SymbolGlyph{"folder", "outline/folder"},
    SymbolGlyph{"tablecells", "outline/table"},
    SymbolGlyph{"tablecells.badge.ellipsis", "outline/table-plus"},
    SymbolGlyph{"rectangle.on.rectangle", "outline/squares"},
    SymbolGlyph{"number", "outline/hash"},
    SymbolGlyph{"function", "outline/math-function"},
    SymbolGlyph{"textformat.abc", "outline/abc"},
    SymbolGlyph{"curlybraces", "outline/braces"},
    SymbolGlyph{"doc.text", "outline/file-text"},
    SymbolGlyph{"doc.badge.gearshape", "outline/file-settings"},
    SymbolGlyph{"square.and.pencil", "outline/edit"},
    SymbolGlyph{"rectangle.dashed", "outline/square-dashed"},
    SymbolGlyph{"clock", "outline/clock"},
    SymbolGlyph{"lock", "outline/lock"},
    SymbolGlyph{"arrow.right", "outline/arrow-right"},
    // states
    SymbolGlyph{"checkmark.circle", "outline/circle-check"},
    SymbolGlyph{"checkmark.circle.fill", "filled/circle-check"},
    SymbolGlyph{"xmark.circle.fill", "filled/circle-x"},
    SymbolGlyph{"exclamationmark.triangle", "outline/alert-triangle"},
    SymbolGlyph{"exclamationmark.triangle.fill", "filled/alert-triangle"},
    SymbolGlyph{"exclamationmark.circle", "outline/alert-circle"},
    SymbolGlyph{"exclamationmark.octagon.fill", "filled/alert-octagon"},
    SymbolGlyph{"info.circle.fill", "filled/info-circle"},
    SymbolGlyph{"questionmark.circle.fill", "filled/help-circle"},
    SymbolGlyph{"hourglass", "outline/hourglass"},
};

} // namespace pelidor
