/*
 * Shows a section per external tool and a shared install hint, fed by two separate flows. Typed or
 * chosen paths go to the store, and toolPathsChanged brings them back through refreshPaths().
 * Search results come from m_model, whose detectionChanged signal runs refreshDetection(). Showing
 * and hiding the pane turns the model on and off. Both refreshes walk m_rows, which the
 * constructor fills once and which keeps the widgets of each tool.
 */
#include "app/preferences/ToolsPane.h"

#include "app/base/LiftLengthLimit.h"
#include "app/base/WhenDone.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "app/preferences/DetectionSymbol.h"
#include "app/preferences/ElidedLabel.h"
#include "app/preferences/PreferencesSection.h"
#include "core/persistence/PreferencesStore.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

// A fixed colour, unlike the secondary tone, which is looked up from the palette.
const QColor orange(255, 149, 0);

} // namespace

ToolsPane::ToolsPane(PreferencesStore *store, AppSeams seams, ToolsPaneModel::LocatorFactory makeLocator,
                     QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_seams(std::move(seams))
    , m_model(new ToolsPaneModel(store, std::move(makeLocator), this))
{
    // A section per tool, then the install hint's.
    QVBoxLayout *column = Column{}.margins(Space::pt12).attachTo(this);
    QList<QFormLayout *> forms;
    for (const ExternalTool tool : allExternalTools) {
        // The program's name is both the row's title and the prefix of its widgets' object names,
        // so a widget can be looked up by tool and role.
        const QString name = binaryName(tool);
        ToolRow row;
        row.path = liftLengthLimit(new QLineEdit);
        row.path->setObjectName(name + QStringLiteral(".path"));
        row.path->setPlaceholderText(QStringLiteral("Auto-detect"));
        // The tool is captured by value, since the loop variable is gone when the user types.
        // textEdited stays silent on setText(), so refreshPaths() does not write back.
        connect(row.path, &QLineEdit::textEdited, store,
                [store, tool](const QString &text) { store->setToolPathOverride(tool, text); });

        // Only a starting symbol: refreshDetection() replaces it before the constructor ends.
        row.symbol = symbolLabel("hourglass", 0);
        row.symbol->setSide(fontMetrics().height());
        row.symbol->setObjectName(name + QStringLiteral(".symbol"));
        row.detection = new ElidedLabel;
        row.detection->setObjectName(name + QStringLiteral(".detection"));
        row.choose = new QPushButton(QStringLiteral("Choose…"));
        row.choose->setObjectName(name + QStringLiteral(".choose"));
        // Keeps Return in a path field from opening the file chooser.
        row.choose->setAutoDefault(false);
        connect(row.choose, &QPushButton::clicked, this, [this, tool] { choose(tool); });

        auto *section = new PreferencesSection;
        section->addRow(name, row.path);
        section->addRow(Row{row.symbol, grow(row.detection), sp(Space::pt12), row.choose}.build(font()));
        column->addWidget(section);
        forms.append(section->form());
        // The row holds just pointers, so the copy in the hash refers to the same widgets.
        m_rows.insert(tool, row);
    }

    auto *hint = new QLabel(ToolLocator::installHint);
    hint->setObjectName(QStringLiteral("installHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    PreferencesSection::applySecondaryStyle(hint);
    m_hintSection = new PreferencesSection;
    m_hintSection->addRow(hint);
    // The hint comes and goes with each detection; its room stays, so the window never changes
    // its size under the user.
    QSizePolicy policy = m_hintSection->sizePolicy();
    // This flag belongs to the size policy, which is a value: it has to be changed on a copy and
    // set again to take effect.
    policy.setRetainSizeWhenHidden(true);
    m_hintSection->setSizePolicy(policy);
    column->addWidget(m_hintSection);
    column->addStretch();
    // The sections are separate forms: one title width lines their fields up.
    alignLabelColumns(forms);

    // The rows and the hint section must exist by now, because refreshDetection() uses both. The
    // model has found nothing yet, so the rows begin with its "Checking…" label.
    refreshPaths();
    refreshDetection();
    connect(store, &PreferencesStore::toolPathsChanged, this, &ToolsPane::refreshPaths);
    connect(m_model, &ToolsPaneModel::detectionChanged, this, &ToolsPane::refreshDetection);
}

// A tab widget hides and shows its pages, so coming back to this tab starts a new search and picks
// up a program installed in the meantime. A repeated show event does no harm, as setActive()
// ignores an unchanged state.
void ToolsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->setActive(true);
}

// Hiding cancels the search under way; results already found stay in the model and are shown again
// on return until a new run finishes.
void ToolsPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->setActive(false);
}

void ToolsPane::refreshPaths()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // A tool without an override gives an empty text, and the field then shows its
        // placeholder.
        const QString typed = m_store->toolPaths().value(it.key());
        kit::showText(it->path, typed);
    }
}

void ToolsPane::refreshDetection()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const ToolsPaneModel::DetectionLabel label = m_model->detectionLabel(it.key());
        // The symbol needs a concrete colour, so the tone is resolved against the pane's palette
        // here, while the label below takes the tone itself.
        const QColor color = label.tone == ToolsPaneModel::Tone::Orange ? orange
                                                                        : toneColor(palette(), Tone::Secondary);
        it->symbol->setSymbol(detectionSymbol(label.symbol), color);
        // Both branches set a colour because a row can change either way between refreshes; the
        // second one undoes an earlier orange.
        if (label.tone == ToolsPaneModel::Tone::Orange)
            setTextColor(it->detection, orange);
        else
            setTone(it->detection, Tone::Secondary);
        it->detection->setFullText(label.text);
    }
    m_hintSection->setVisible(m_model->showsInstallHint());
}

// The answer arrives later through whenDone(), which is tied to the store rather than to the pane.
// The callback therefore captures just the tool and works on the store it is handed.
void ToolsPane::choose(ExternalTool tool)
{
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenFile;
    request.showHidden = true;
    // The chosen file is the override whatever it is; detection then reports whether it runs.
    // The settings take it even when the pane has gone meanwhile.
    if (m_store)
        whenDone(m_store, m_seams.fileChooser->choose(this, request),
                 [tool](PreferencesStore &store, const std::optional<QString> &path) {
                     // Without a path nothing is written, and the current override stays.
                     if (path)
                         store.setToolPathOverride(tool, *path);
                 });
}

} // namespace pelidor
