/*
 * Builds the read-only part from the store's loaded TableInfo and builds it anew on infoChanged.
 * rebuild throws away the old content, adds the triggers and a placeholder as tall as the
 * unwrapped script, and stops there. A paint of the placeholder queues script, which swaps in the
 * real label; a caller may also ask for script earlier. Once m_scriptPlaceholder is null there is
 * nothing left to swap.
 */
#include "app/structureview/StructureExtrasSections.h"

#include "app/base/AppFonts.h"
#include "app/base/Clipboard.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/structureview/LineClampLabel.h"
#include "core/ddl/TableDDL.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/StructureEditorStore.h"

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

// Wrapped plain text that takes the width its row gives it: only its height for that width is
// laid out, never the preferred width a wrapped label would search for (costly for a script of
// a thousand lines).
class WrappedScriptLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // Before the first layout the width may be below 200; the height is then worked out for 200.
    QSize sizeHint() const override { return {minimumWidth, heightForWidth(qMax(width(), minimumWidth))}; }
    QSize minimumSizeHint() const override { return {minimumWidth, 0}; }
    // The text never changes: each width is laid out once.
    int heightForWidth(int width) const override
    {
        if (const auto known = m_heights.constFind(width); known != m_heights.cend())
            return *known;
        const int height = QLabel::heightForWidth(width);
        m_heights.insert(width, height);
        return height;
    }

private:
    static constexpr int minimumWidth = 200;
    // Nothing empties this cache, so the font and wrapping must be set before the first height is
    // asked for, as script does.
    mutable QHash<int, int> m_heights;
};

} // namespace

StructureExtrasSections::StructureExtrasSections(StructureEditorStore *store, std::shared_ptr<Clipboard> clipboard,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clipboard(std::move(clipboard))
{
    // This column layout stays on the widget for good; rebuild replaces the content inside it and
    // relies on it being a QVBoxLayout.
    Column{}.attachTo(this);
    connect(store, &StructureEditorStore::infoChanged, this, &StructureExtrasSections::rebuild);
    rebuild();
}

void StructureExtrasSections::rebuild()
{
    // The content owns the labels, the button and the placeholder, so they go with it. Their
    // pointers are reset at once, and stay null when there is no info.
    delete m_content;
    m_content = nullptr;
    m_triggersTitle = nullptr;
    m_triggerRows.clear();
    m_script = nullptr;
    m_scriptPlaceholder = nullptr;
    m_copyButton = nullptr;
    const std::optional<TableInfo> &info = m_store->info();
    if (!info)
        return;

    const AppFonts &fonts = AppFonts::defaultFonts();
    m_content = new QWidget(this);
    LayoutItem triggers;
    if (!info->triggers.isEmpty()) {
        m_triggersTitle = plainLabel(QStringLiteral("Triggers (read-only)"), fonts.uiSemibold);
        auto *rows = new QWidget;
        QVBoxLayout *rowsLayout = Column{}.spacing(Space::pt4).attachTo(rows);
        for (const TriggerInfo &trigger : info->triggers) {
            auto *row = new LineClampLabel(bidiControlsMarked(trigger.definition), 3);
            row->setFont(fonts.mono);
            m_triggerRows.append(row);
            rowsLayout->addWidget(row);
        }
        triggers = Column{m_triggersTitle, rows, Space::pt6, divider()}.spacing(Space::pt4);
    }

    m_copyButton = new QPushButton(QStringLiteral("Copy"));
    m_copyButton->setFlat(true);
    m_copyButton->setFont(fonts.secondary);
    connect(m_copyButton, &QPushButton::clicked, this, &StructureExtrasSections::copyScript);

    // The script is laid out once it comes into view: until then a space of its height (before
    // wrapping) stands in for it. It shows the names' controls; Copy copies the script itself.
    m_scriptText = bidiControlsMarked(TableDDL::createScript(*info, m_store->dialect()));
    m_scriptPlaceholder = new QWidget;
    // A script with 41 line breaks has 42 lines; at a line spacing of 15 pixels the space is 630
    // pixels high. Wrapping can make the label taller.
    m_scriptPlaceholder->setMinimumHeight(int(m_scriptText.count(QLatin1Char('\n')) + 1)
                                          * QFontMetrics(fonts.mono).lineSpacing());
    m_scriptPlaceholder->installEventFilter(this);
    Column{
        triggers,
        Row{plainLabel(QStringLiteral("DDL"), fonts.uiSemibold), st, m_copyButton},
        m_scriptPlaceholder,
    }
        .spacing(Space::pt4)
        .margins(Space::pt8, Space::pt10, Space::pt8, Space::pt8)
        .attachTo(m_content);
    static_cast<QVBoxLayout *>(this->layout())->addWidget(m_content);
}

QLabel *StructureExtrasSections::script()
{
    // Further calls return the label made the first time, so several queued calls do no harm;
    // without loaded info the result is null.
    if (!m_scriptPlaceholder)
        return m_script;
    m_script = new WrappedScriptLabel(m_scriptText, m_content);
    m_script->setTextFormat(Qt::PlainText);
    m_script->setFont(AppFonts::defaultFonts().mono);
    m_script->setWordWrap(true);
    m_script->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_script->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // replaceWidget hands back the old layout item, which the caller has to delete.
    delete m_content->layout()->replaceWidget(m_scriptPlaceholder, m_script);
    m_scriptPlaceholder->deleteLater();
    m_scriptPlaceholder = nullptr;
    // A child added to a parent that is already visible stays hidden until shown.
    if (m_content->isVisible())
        m_script->show();
    return m_script;
}

bool StructureExtrasSections::eventFilter(QObject *watched, QEvent *event)
{
    // Queued, so the layout changes after the paint event has finished and not in the middle of
    // it.
    if (watched == m_scriptPlaceholder && event->type() == QEvent::Paint)
        QMetaObject::invokeMethod(this, &StructureExtrasSections::script, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void StructureExtrasSections::copyScript()
{
    if (const std::optional<TableInfo> &info = m_store->info())
        m_clipboard->setText(TableDDL::createScript(*info, m_store->dialect()));
}

} // namespace pelidor
