/*
 * Shows one cell's value in a stack of pages: busy, failure or text. The busy page stays up until
 * showValue() or showFailed() is called. showValue() stores the value and picks a mode; setMode()
 * records the mode, checks its button and has render() start a rendering, whose text fills both
 * the view and what Copy takes.
 */
#include "app/grid/InspectorPanel.h"

#include "app/base/WhenDone.h"
#include "app/grid/GridFonts.h"
#include "app/grid/InspectorRendering.h"
#include "app/grid/InspectorTextView.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SegmentedPicker.h"
#include "core/util/NameForDisplay.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>

namespace pelidor {

InspectorPanel::InspectorPanel(const QString &columnName, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_seams(std::move(seams))
    , m_copyButton(new QPushButton(QStringLiteral("Copy")))
    , m_stack(new QStackedWidget)
    , m_textView(new InspectorTextView)
{
    setMinimumSize(440, 300);

    auto *name = new QLabel(nameForDisplay(columnName));
    name->setTextFormat(Qt::PlainText);
    name->setFont(GridFonts::uiSemibold());
    // With no minimum and an ignored width hint, a long column name is clipped instead of widening
    // the panel.
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QList<std::pair<QString, int>> modes;
    for (const CellInspectorMode mode : allCellInspectorModes)
        modes.append({rawValue(mode), int(mode)});
    const kit::SegmentedPicker picker = kit::segmentedPicker(QStringLiteral("Mode"), modes, kit::SegmentWidth::Fill);
    // Wider only where the desktop's font makes its segments wider.
    picker.row->setMinimumWidth(180);
    picker.row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_modes = picker.group;
    // The buttons also show the mode the value picked; only another mode renders again.
    connect(m_modes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // The button being unchecked reports too and is passed over. When setMode() checks a
        // button itself, m_mode already holds that mode, so the test also prevents a second
        // rendering.
        if (checked && CellInspectorMode(id) != m_mode)
            setMode(CellInspectorMode(id));
    });

    m_copyButton->setToolTip(QStringLiteral("Copies the rendered text"));
    // m_rendered changes together with the view's text, so while another mode is rendering, Copy
    // still takes the text on show.
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] { m_seams.clipboard->setText(m_rendered); });

    m_textView->setFont(GridFonts::mono());
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->document()->setDocumentMargin(4);
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window).darker(104));
    m_textView->setPalette(palette);

    // The failure's page goes between these two when there is one.
    m_stack->addWidget(kit::busyView());
    m_stack->addWidget(m_textView);

    kit::Column{
        kit::Row{kit::grow(name), picker.row, m_copyButton},
        kit::grow(m_stack),
    }
        .margins(kit::Space::pt12)
        .attachTo(this);

    // Marks the starting mode's button without setMode(), as there is no value to render yet.
    syncModeButtons();
}

QString InspectorPanel::failureText() const
{
    // The failure page outlives a later showValue(), so the pointer alone does not mean that a
    // failure is on show.
    return m_state == State::Failed && m_failed ? m_failed->description() : QString();
}

QAbstractButton *InspectorPanel::modeButton(CellInspectorMode mode) const
{
    return m_modes->button(int(mode));
}

void InspectorPanel::setMode(CellInspectorMode mode)
{
    // Set before the buttons are synced, because checking one fires the toggle handler, which
    // compares against it.
    m_mode = mode;
    syncModeButtons();
    render();
}

void InspectorPanel::syncModeButtons()
{
    if (QAbstractButton *button = modeButton(m_mode))
        button->setChecked(true);
}

void InspectorPanel::showFailed(const QString &message)
{
    m_state = State::Failed;
    // Without a value render() returns at once, so a mode picked after a failure is only recorded.
    m_value.reset();
    // Deleting the old page also takes it out of the stack, so repeated failures do not pile up
    // pages.
    delete m_failed;
    m_failed = new ContentUnavailableView("exclamationmark.triangle", QStringLiteral("Cannot Load Value"), message);
    m_stack->insertWidget(1, m_failed);
    m_stack->setCurrentWidget(m_failed);
}

void InspectorPanel::showValue(DBValue value)
{
    m_state = State::Loaded;
    // Read before the move below, after which `value` can no longer be relied on.
    const DBValue::Kind kind = value.kind();
    m_value = std::move(value);
    m_stack->setCurrentWidget(m_textView);
    // The value's kind picks the mode, over any choice made while it loaded.
    if (kind == DBValue::Kind::Json)
        setMode(CellInspectorMode::Json);
    else if (kind == DBValue::Kind::Bytes)
        setMode(CellInspectorMode::Hex);
    else
        setMode(CellInspectorMode::Text);
}

void InspectorPanel::render()
{
    if (m_state != State::Loaded || !m_value)
        return;
    // Each rendering takes a new serial, even for the same mode: if Hex gets 4 and Json gets 5
    // before Hex is done, the Hex text arrives with 4, finds 5 and is dropped, whichever ends
    // first.
    whenDone(this, InspectorRendering::text(*m_value, m_mode),
             [mode = m_mode, serial = ++m_renderSerial](InspectorPanel &panel, const QString &text) {
                 // A rendering asked for later (another mode, or the same again) supersedes this one.
                 if (panel.m_renderSerial != serial)
                     return;
                 panel.m_rendered = text;
                 // A hex dump keeps its columns; text and JSON wrap at the width.
                 panel.m_textView->setLineWrapMode(mode == CellInspectorMode::Hex ? QPlainTextEdit::NoWrap
                                                                                  : QPlainTextEdit::WidgetWidth);
                 panel.m_textView->setText(text);
             });
}

} // namespace pelidor
