#pragma once

// Layouts written as the widget tree they make:
//
//     Column{
//         Row{title, st, kit::symbolButton("plus", help)},
//         grow(list),
//         divider(),
//         Form{{"Host", host}, {"Port", port}},
//     }.margins(Space::pt8).attachTo(this);
//
// Rows and columns are 8 points apart unless told otherwise and have no margins unless asked;
// every length is in points of the spacing scale (Space.h), turned into pixels with the font of
// the widget the layout is attached to.

#include "app/kit/Space.h"

#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

class QFont;
class QFormLayout;
class QGridLayout;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace pelidor::kit {

// Takes `factor` shares of the room a row or column has left over; `st` is one share.
struct Stretch {
    int factor = 1;
};
inline constexpr Stretch st{};

// A fixed gap between two items of a row or column.
struct Spacing {
    Points length;
};
constexpr Spacing sp(Points length)
{
    return {length};
}

class LayoutBuilder;

// One item of a layout: a widget, a layout (or a nested Column, Row, Form or Grid), a stretch or
// a gap (`sp(n)` or a step of the scale). Empty, it leaves a grid cell free.
class LayoutItem
{
public:
    LayoutItem() = default;
    LayoutItem(QWidget *widget);
    LayoutItem(QLayout *layout);
    LayoutItem(Stretch stretch);
    LayoutItem(Spacing spacing);
    LayoutItem(Space step);
    LayoutItem(const LayoutBuilder &nested);

private:
    friend class LayoutBuilder;
    friend LayoutItem grow(LayoutItem item, int factor);
    friend LayoutItem align(Qt::Alignment alignment, LayoutItem item);

    using Content =
        std::variant<std::monostate, QWidget *, QLayout *, Stretch, Spacing, std::shared_ptr<const LayoutBuilder>>;
    Content m_content;
    int m_stretch = 0;
    Qt::Alignment m_alignment;
};

// The widget or layout takes `factor` shares of the room its row or column has left over.
LayoutItem grow(LayoutItem item, int factor = 1);
// The widget or layout keeps its own size and sits at `alignment` in its cell.
LayoutItem align(Qt::Alignment alignment, LayoutItem item);

// One row of a Form: a label and its field, or one item across both columns. A text label is
// plain text and names its field for screen readers (its buddy).
class FormRow
{
public:
    FormRow(const QString &label, LayoutItem field);
    FormRow(QWidget *label, LayoutItem field);
    FormRow(LayoutItem spanning);

private:
    friend class LayoutBuilder;
    std::variant<std::monostate, QString, QWidget *> m_label;
    LayoutItem m_field;
};

// One row of a Grid, its cells from the left.
class GridRow
{
public:
    GridRow(std::initializer_list<LayoutItem> cells) : m_cells(cells) {}

private:
    friend class LayoutBuilder;
    std::vector<LayoutItem> m_cells;
};

// What Column, Row, Form and Grid have in common: the items, the margins, the spacing.
class LayoutBuilder
{
public:
    // A new widget (a child of `parent`) laid out by this layout.
    QWidget *emerge(QWidget *parent = nullptr) const;

protected:
    enum class Kind { Column, Row, Form, Grid };
    struct Margins {
        Points left = 0;
        Points top = 0;
        Points right = 0;
        Points bottom = 0;
    };

    LayoutBuilder(Kind kind, std::vector<LayoutItem> items);
    LayoutBuilder(std::vector<FormRow> rows);
    LayoutBuilder(std::vector<GridRow> rows);

    // The layout for widgets drawn in `font`, not yet on a widget.
    QLayout *build(const QFont &font) const;
    // The layout set on `widget`, which must have none yet.
    QLayout *attach(QWidget *widget) const;

    Kind m_kind;
    std::vector<LayoutItem> m_items;
    std::vector<FormRow> m_formRows;
    std::vector<GridRow> m_gridRows;
    Margins m_margins;
    Points m_spacing = Space::pt8;
    Points m_verticalSpacing = Space::pt8; // between the rows of a Form or Grid
    std::vector<std::pair<int, int>> m_columnStretch;

private:
    friend class LayoutItem;
    void addItem(QLayout *layout, const LayoutItem &item, const QFont &font) const;
    QLayout *buildBox(const QFont &font) const;
    QLayout *buildForm(const QFont &font) const;
    QLayout *buildGrid(const QFont &font) const;
};

// The settings every kind of layout takes, each returning the layout for chaining.
template <typename Self>
class LayoutOptions : public LayoutBuilder
{
public:
    Self &margins(Points all) { return margins(all, all, all, all); }
    Self &margins(Points horizontal, Points vertical) { return margins(horizontal, vertical, horizontal, vertical); }
    Self &margins(Points left, Points top, Points right, Points bottom)
    {
        m_margins = {left, top, right, bottom};
        return self();
    }
    // Between neighbouring items (both ways in a Form or Grid).
    Self &spacing(Points spacing)
    {
        m_spacing = spacing;
        m_verticalSpacing = spacing;
        return self();
    }

protected:
    using LayoutBuilder::LayoutBuilder;

    Self &self() { return static_cast<Self &>(*this); }
};

// Items from top to bottom.
class Column : public LayoutOptions<Column>
{
public:
    Column(std::initializer_list<LayoutItem> items);

    QVBoxLayout *attachTo(QWidget *widget) const;
    QVBoxLayout *build(const QFont &font) const;
};

// Items from left to right.
class Row : public LayoutOptions<Row>
{
public:
    Row(std::initializer_list<LayoutItem> items);

    QHBoxLayout *attachTo(QWidget *widget) const;
    QHBoxLayout *build(const QFont &font) const;
};

// Labelled fields, one per row: Form{{"Host", host}, {"Port", port}, {optionsRow}}.
class Form : public LayoutOptions<Form>
{
public:
    Form(std::initializer_list<FormRow> rows);

    Form &spacing(Points horizontal, Points vertical);
    using LayoutOptions<Form>::spacing;

    QFormLayout *attachTo(QWidget *widget) const;
    QFormLayout *build(const QFont &font) const;
};

// Cells in rows and columns: Grid{{nameLabel, name}, {sizeLabel, size}}.
class Grid : public LayoutOptions<Grid>
{
public:
    Grid(std::initializer_list<GridRow> rows);

    Grid &spacing(Points horizontal, Points vertical);
    using LayoutOptions<Grid>::spacing;
    // The column takes `factor` shares of the width left over.
    Grid &stretchColumn(int column, int factor = 1);

    QGridLayout *attachTo(QWidget *widget) const;
    QGridLayout *build(const QFont &font) const;
};

// Gives the labels of several forms the width of the widest, so that the fields of forms stacked
// one above another (the framed sections of a sheet) start at one edge.
void alignLabelColumns(const QList<QFormLayout *> &forms);

} // namespace pelidor::kit
