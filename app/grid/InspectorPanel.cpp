#include "app/grid/InspectorPanel.h"

#include "app/base/SystemSymbol.h"
#include "app/base/WhenDone.h"
#include "app/grid/GridFonts.h"
#include "app/grid/InspectorRendering.h"
#include "app/grid/InspectorTextView.h"
#include "core/util/NameForDisplay.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

QWidget *loadingPage()
{
    auto *page = new QWidget;
    auto *progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

QWidget *failedPage(QLabel *description)
{
    auto *page = new QWidget;
    auto *icon = new QLabel;
    icon->setPixmap(systemSymbol("exclamationmark.triangle").pixmap(32, 32));
    auto *title = new QLabel(QStringLiteral("Cannot Load Value"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(GridFonts::uiSemibold());
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignCenter);
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(description);
    layout->addStretch();
    return page;
}

} // namespace

InspectorPanel::InspectorPanel(const QString &columnName, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_seams(std::move(seams))
    , m_modes(new QButtonGroup(this))
    , m_copyButton(new QPushButton(QStringLiteral("Copy")))
    , m_stack(new QStackedWidget)
    , m_failureLabel(new QLabel)
    , m_textView(new InspectorTextView)
{
    setMinimumSize(440, 300);

    auto *name = new QLabel(nameForDisplay(columnName));
    name->setTextFormat(Qt::PlainText);
    name->setFont(GridFonts::uiSemibold());
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *picker = new QWidget;
    picker->setFixedWidth(180);
    picker->setAccessibleName(QStringLiteral("Mode"));
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    for (const CellInspectorMode mode : allCellInspectorModes) {
        auto *button = new QToolButton;
        button->setText(rawValue(mode));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_modes->addButton(button, int(mode));
        pickerLayout->addWidget(button);
    }
    m_modes->setExclusive(true);
    // The buttons also show the mode the value picked; only another mode renders again.
    connect(m_modes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && CellInspectorMode(id) != m_mode)
            setMode(CellInspectorMode(id));
    });

    m_copyButton->setToolTip(QStringLiteral("Copies the rendered text"));
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] { m_seams.clipboard->setText(m_rendered); });

    m_textView->setFont(GridFonts::mono());
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->document()->setDocumentMargin(4);
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window).darker(104));
    m_textView->setPalette(palette);

    m_stack->addWidget(loadingPage());
    m_stack->addWidget(failedPage(m_failureLabel));
    m_stack->addWidget(m_textView);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(name, 1);
    header->addWidget(picker);
    header->addWidget(m_copyButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_stack, 1);

    syncModeButtons();
}

QString InspectorPanel::failureText() const
{
    return m_state == State::Failed ? m_failureLabel->text() : QString();
}

QAbstractButton *InspectorPanel::modeButton(CellInspectorMode mode) const
{
    return m_modes->button(int(mode));
}

void InspectorPanel::setMode(CellInspectorMode mode)
{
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
    m_value.reset();
    m_failureLabel->setText(message);
    m_stack->setCurrentIndex(1);
}

void InspectorPanel::showValue(DBValue value)
{
    m_state = State::Loaded;
    const DBValue::Kind kind = value.kind();
    m_value = std::move(value);
    m_stack->setCurrentIndex(2);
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
                 Q_EMIT panel.renderedChanged();
             });
}

} // namespace pelidor
