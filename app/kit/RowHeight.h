#pragma once

class QFont;

namespace pelidor::kit {

// The kinds of list rows, each with one height wherever such a list is drawn.
enum class RowKind {
    Sidebar,       // a saved connection: a 16-point icon and a line on a band padded 7 + 1 points
    ObjectBrowser, // a schema or object of the browser: a 14-point symbol and a line, padded 3 + 1
    Structure,     // a row of fields in the structure editor: a text field, padded 3 points
    List,          // saved queries, history: a 14-point symbol and a line, padded 1, at least 22
    Grid,          // a data grid row: at least 22 points, and room for a line with 2 above and below
};

// The height in pixels of a row of `kind` whose text is drawn in `font` (the paddings follow the
// font as the spacing scale does).
int rowHeight(RowKind kind, const QFont &font);

} // namespace pelidor::kit
