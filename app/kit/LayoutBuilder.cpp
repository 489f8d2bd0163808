/*
 * Turns a declarative tree of items into Qt layouts. A builder only records items, margins and
 * spacing in points; nothing of Qt's is created until build() runs with a font, which dispatches
 * on m_kind and recurses into nested builders with that same font. attach() takes the font from
 * the target widget and installs the result. Items hold plain widget and layout pointers, so one
 * description with widgets in it is meant to be built once.
 */
#include "app/kit/LayoutBuilder.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace pelidor::kit {

namespace {

// Joins several lambdas into one visitor for std::visit, which picks the overload by the type
// held; an alternative without a matching lambda does not compile.
template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace

LayoutItem::LayoutItem(QWidget *widget) : m_content(widget) {}

LayoutItem::LayoutItem(QLayout *layout) : m_content(layout) {}

LayoutItem::LayoutItem(Stretch stretch) : m_content(stretch) {}

LayoutItem::LayoutItem(Spacing spacing) : m_content(spacing) {}

// A step of the scale is stored as a gap, so the build functions have one case fewer to handle.
LayoutItem::LayoutItem(Space step) : m_content(Spacing{step}) {}

// Copies the builder, so a temporary Row inside a Column may go away before the build. Only the
// LayoutBuilder part is copied, which is enough: the derived kinds add no data, and m_kind says
// what to build.
LayoutItem::LayoutItem(const LayoutBuilder &nested) : m_content(std::make_shared<const LayoutBuilder>(nested)) {}

// Works on its own copy and sets only the stretch, so grow() and align() can be nested in either
// order.
LayoutItem grow(LayoutItem item, int factor)
{
    item.m_stretch = factor;
    return item;
}

LayoutItem align(Qt::Alignment alignment, LayoutItem item)
{
    item.m_alignment = alignment;
    return item;
}

FormRow::FormRow(const QString &label, LayoutItem field) : m_label(label), m_field(std::move(field)) {}

FormRow::FormRow(QWidget *label, LayoutItem field) : m_label(label), m_field(std::move(field)) {}

// m_label stays empty, which buildForm() reads as a row across both columns.
FormRow::FormRow(LayoutItem spanning) : m_field(std::move(spanning)) {}

LayoutBuilder::LayoutBuilder(Kind kind, std::vector<LayoutItem> items) : m_kind(kind), m_items(std::move(items)) {}

LayoutBuilder::LayoutBuilder(std::vector<FormRow> rows) : m_kind(Kind::Form), m_formRows(std::move(rows)) {}

LayoutBuilder::LayoutBuilder(std::vector<GridRow> rows) : m_kind(Kind::Grid), m_gridRows(std::move(rows)) {}

QLayout *LayoutBuilder::build(const QFont &font) const
{
    QLayout *layout = nullptr;
    switch (m_kind) {
    case Kind::Column:
    case Kind::Row:
        layout = buildBox(font);
        break;
    case Kind::Form:
        layout = buildForm(font);
        break;
    case Kind::Grid:
        layout = buildGrid(font);
        break;
    }
    // Set for every kind, nested ones included, so the style's default margins never apply; unset
    // margins are 0.
    layout->setContentsMargins(pixels(m_margins.left, font), pixels(m_margins.top, font), pixels(m_margins.right, font),
                               pixels(m_margins.bottom, font));
    return layout;
}

QLayout *LayoutBuilder::attach(QWidget *widget) const
{
    // QWidget::setLayout() does not replace a layout the widget already has, so the new one would
    // stay uninstalled.
    Q_ASSERT_X(!widget->layout(), "kit::LayoutBuilder", "the widget has a layout already");
    QLayout *layout = build(widget->font());
    widget->setLayout(layout);
    return layout;
}

QWidget *LayoutBuilder::emerge(QWidget *parent) const
{
    auto *widget = new QWidget(parent);
    attach(widget);
    return widget;
}

QLayout *LayoutBuilder::buildBox(const QFont &font) const
{
    QBoxLayout *box = m_kind == Kind::Column ? static_cast<QBoxLayout *>(new QVBoxLayout)
                                             : static_cast<QBoxLayout *>(new QHBoxLayout);
    // Set explicitly even at the default, since a box layout otherwise takes its spacing from the
    // style.
    box->setSpacing(pixels(m_spacing, font));
    for (const LayoutItem &item : m_items)
        addItem(box, item, font);
    return box;
}

QLayout *LayoutBuilder::buildForm(const QFont &font) const
{
    auto *form = new QFormLayout;
    form->setHorizontalSpacing(pixels(m_spacing, font));
    form->setVerticalSpacing(pixels(m_verticalSpacing, font));
    for (const FormRow &row : m_formRows) {
        // A field is one widget or one layout; anything else spans the row as a spacer.
        QWidget *fieldWidget = nullptr;
        // At most one of the two pointers is set below; a nested builder becomes a layout here.
        QLayout *fieldLayout = nullptr;
        if (auto *const *widget = std::get_if<QWidget *>(&row.m_field.m_content))
            fieldWidget = *widget;
        else if (auto *const *layout = std::get_if<QLayout *>(&row.m_field.m_content))
            fieldLayout = *layout;
        else if (auto *nested = std::get_if<std::shared_ptr<const LayoutBuilder>>(&row.m_field.m_content))
            fieldLayout = (*nested)->build(font);

        QWidget *label = nullptr;
        if (const auto *text = std::get_if<QString>(&row.m_label)) {
            auto *plain = new QLabel(*text);
            plain->setTextFormat(Qt::PlainText);
            // For a field that is a layout fieldWidget is null, and the label then has no buddy.
            plain->setBuddy(fieldWidget);
            label = plain;
        } else if (auto *const *widget = std::get_if<QWidget *>(&row.m_label)) {
            label = *widget;
        }

        if (fieldWidget)
            label ? form->addRow(label, fieldWidget) : form->addRow(fieldWidget);
        else if (fieldLayout)
            label ? form->addRow(label, fieldLayout) : form->addRow(fieldLayout);
        else if (!std::holds_alternative<std::monostate>(row.m_field.m_content)) {
            // A form row takes a widget or a layout, not a bare gap or stretch, so the item is
            // wrapped in a box without margins. It has to be a box layout, because addItem() casts
            // to one.
            auto *spacer = new QVBoxLayout;
            spacer->setContentsMargins(0, 0, 0, 0);
            addItem(spacer, row.m_field, font);
            form->addRow(spacer);
        }
    }
    return form;
}

QLayout *LayoutBuilder::buildGrid(const QFont &font) const
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(pixels(m_spacing, font));
    grid->setVerticalSpacing(pixels(m_verticalSpacing, font));
    // Position in the lists is the grid position: an empty cell adds nothing but still uses up its
    // column, so in {a, {}, b} b lands in column 2.
    for (int row = 0; row < int(m_gridRows.size()); ++row) {
        const std::vector<LayoutItem> &cells = m_gridRows[std::size_t(row)].m_cells;
        for (int column = 0; column < int(cells.size()); ++column) {
            const LayoutItem &cell = cells[std::size_t(column)];
            std::visit(Overloaded{
                           [](std::monostate) {},
                           [&](QWidget *widget) { grid->addWidget(widget, row, column, cell.m_alignment); },
                           [&](QLayout *layout) { grid->addLayout(layout, row, column, cell.m_alignment); },
                           [&](Stretch) {
                               // Expands both ways; the factor of the Stretch is not used in a
                               // grid, where stretchColumn() sets the shares.
                               grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), row,
                                             column);
                           },
                           [&](Spacing gap) {
                               // The gap is square, so it holds open both its column's width and
                               // its row's height.
                               const int size = pixels(gap.length, font);
                               grid->addItem(new QSpacerItem(size, size, QSizePolicy::Fixed, QSizePolicy::Fixed), row,
                                             column);
                           },
                           [&](const std::shared_ptr<const LayoutBuilder> &nested) {
                               grid->addLayout(nested->build(font), row, column, cell.m_alignment);
                           },
                       },
                       cell.m_content);
        }
    }
    // Applied in the order of the stretchColumn() calls, so the last factor given for a column
    // wins.
    for (const auto &[column, factor] : m_columnStretch)
        grid->setColumnStretch(column, factor);
    return grid;
}

// Adds one item to a box layout, with its stretch and alignment where the content is a widget or a
// layout. The layout passed must be a QBoxLayout, as the cast is unchecked.
void LayoutBuilder::addItem(QLayout *layout, const LayoutItem &item, const QFont &font) const
{
    auto *box = static_cast<QBoxLayout *>(layout);
    const auto addLayout = [&](QLayout *child) {
        // addLayout() takes no alignment, and setAlignment() looks the child up among the box's
        // items, so the child must be added first.
        box->addLayout(child, item.m_stretch);
        if (item.m_alignment)
            box->setAlignment(child, item.m_alignment);
    };
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](QWidget *widget) { box->addWidget(widget, item.m_stretch, item.m_alignment); },
                   [&](QLayout *child) { addLayout(child); },
                   [&](Stretch stretch) { box->addStretch(stretch.factor); },
                   [&](Spacing gap) { box->addSpacing(pixels(gap.length, font)); },
                   [&](const std::shared_ptr<const LayoutBuilder> &nested) { addLayout(nested->build(font)); },
               },
               item.m_content);
}

Column::Column(std::initializer_list<LayoutItem> items) : LayoutOptions(Kind::Column, items) {}

QVBoxLayout *Column::attachTo(QWidget *widget) const
{
    // The unchecked cast holds because Kind::Column makes buildBox() create a QVBoxLayout; the
    // other kinds rely on the same pairing.
    return static_cast<QVBoxLayout *>(attach(widget));
}

QVBoxLayout *Column::build(const QFont &font) const
{
    // Hides the base build() to return the exact type. The base is not virtual, so attach() and
    // nested builds call it directly.
    return static_cast<QVBoxLayout *>(LayoutBuilder::build(font));
}

Row::Row(std::initializer_list<LayoutItem> items) : LayoutOptions(Kind::Row, items) {}

QHBoxLayout *Row::attachTo(QWidget *widget) const
{
    return static_cast<QHBoxLayout *>(attach(widget));
}

QHBoxLayout *Row::build(const QFont &font) const
{
    return static_cast<QHBoxLayout *>(LayoutBuilder::build(font));
}

Form::Form(std::initializer_list<FormRow> rows) : LayoutOptions(std::vector<FormRow>(rows)) {}

// Sets the two directions apart; the one-argument spacing() sets both alike, and the later call
// wins.
Form &Form::spacing(Points horizontal, Points vertical)
{
    m_spacing = horizontal;
    m_verticalSpacing = vertical;
    return *this;
}

QFormLayout *Form::attachTo(QWidget *widget) const
{
    return static_cast<QFormLayout *>(attach(widget));
}

QFormLayout *Form::build(const QFont &font) const
{
    return static_cast<QFormLayout *>(LayoutBuilder::build(font));
}

Grid::Grid(std::initializer_list<GridRow> rows) : LayoutOptions(std::vector<GridRow>(rows)) {}

Grid &Grid::spacing(Points horizontal, Points vertical)
{
    m_spacing = horizontal;
    m_verticalSpacing = vertical;
    return *this;
}

Grid &Grid::stretchColumn(int column, int factor)
{
    m_columnStretch.emplace_back(column, factor);
    return *this;
}

QGridLayout *Grid::attachTo(QWidget *widget) const
{
    return static_cast<QGridLayout *>(attach(widget));
}

QGridLayout *Grid::build(const QFont &font) const
{
    return static_cast<QGridLayout *>(LayoutBuilder::build(font));
}

// Works in two passes, since the widest label is known only after every form has been measured:
// hints of 40, 72 and 55 pixels give all three a minimum of 72. Rows without a label widget are
// skipped. The widths are taken at the time of the call, so the forms must have their rows and
// label texts by then.
void alignLabelColumns(const QList<QFormLayout *> &forms)
{
    QList<QWidget *> labels;
    int widest = 0;
    for (const QFormLayout *form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole); label && label->widget()) {
                labels.append(label->widget());
                widest = std::max(widest, label->widget()->sizeHint().width());
            }
    for (QWidget *label : labels)
        label->setMinimumWidth(widest);
}

} // namespace pelidor::kit
