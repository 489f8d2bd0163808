#include "app/preferences/ToolsPane.h"

#include "app/base/LiftLengthLimit.h"
#include "app/base/WhenDone.h"
#include "app/preferences/DetectionSymbol.h"
#include "app/preferences/ElidedLabel.h"
#include "app/preferences/PreferencesSection.h"
#include "core/persistence/PreferencesStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

const QColor orange(255, 149, 0);

} // namespace

ToolsPane::ToolsPane(PreferencesStore *store, AppSeams seams, ToolsPaneModel::LocatorFactory makeLocator,
                     QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_seams(std::move(seams))
    , m_model(new ToolsPaneModel(store, std::move(makeLocator), this))
{
    // The sections are separate forms: one title width lines their fields up.
    int titleWidth = 0;
    for (const ExternalTool tool : allExternalTools)
        titleWidth = qMax(titleWidth, fontMetrics().horizontalAdvance(binaryName(tool)));

    auto *column = new QVBoxLayout(this);
    for (const ExternalTool tool : allExternalTools) {
        const QString name = binaryName(tool);
        ToolRow row;
        row.path = liftLengthLimit(new QLineEdit);
        row.path->setObjectName(name + QStringLiteral(".path"));
        row.path->setPlaceholderText(QStringLiteral("Auto-detect"));
        connect(row.path, &QLineEdit::textEdited, store,
                [store, tool](const QString &text) { store->setToolPathOverride(tool, text); });

        row.symbol = new QLabel;
        row.symbol->setObjectName(name + QStringLiteral(".symbol"));
        row.detection = new ElidedLabel;
        row.detection->setObjectName(name + QStringLiteral(".detection"));
        row.choose = new QPushButton(QStringLiteral("Choose…"));
        row.choose->setObjectName(name + QStringLiteral(".choose"));
        row.choose->setAutoDefault(false);
        connect(row.choose, &QPushButton::clicked, this, [this, tool] { choose(tool); });

        auto *status = new QHBoxLayout;
        status->setAlignment(Qt::AlignVCenter);
        status->addWidget(row.symbol);
        status->addWidget(row.detection, 1);
        status->addSpacing(12);
        status->addWidget(row.choose);

        auto *section = new PreferencesSection;
        section->addRow(name, row.path)->setMinimumWidth(titleWidth);
        section->addRow(status);
        column->addWidget(section);
        m_rows.insert(tool, row);
    }

    auto *hint = new QLabel(ToolLocator::installHint);
    hint->setObjectName(QStringLiteral("installHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    PreferencesSection::applySecondaryStyle(hint);
    m_hintSection = new PreferencesSection;
    m_hintSection->addRow(hint);
    column->addWidget(m_hintSection);
    column->addStretch();

    refreshPaths();
    refreshDetection();
    connect(store, &PreferencesStore::toolPathsChanged, this, &ToolsPane::refreshPaths);
    connect(m_model, &ToolsPaneModel::detectionChanged, this, &ToolsPane::refreshDetection);
}

void ToolsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->setActive(true);
}

void ToolsPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->setActive(false);
}

void ToolsPane::refreshPaths()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const QString typed = m_store->toolPaths().value(it.key());
        if (it->path->text() != typed)
            it->path->setText(typed);
    }
}

void ToolsPane::refreshDetection()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const ToolsPaneModel::DetectionLabel label = m_model->detectionLabel(it.key());
        const QColor color = label.tone == ToolsPaneModel::Tone::Orange ? orange
                                                                        : palette().color(QPalette::PlaceholderText);
        const int extent = fontMetrics().height();
        it->symbol->setPixmap(detectionSymbolPixmap(label.symbol, color, extent, devicePixelRatioF()));
        it->symbol->setProperty("symbol", detectionSymbolName(label.symbol));
        QPalette textPalette = it->detection->palette();
        textPalette.setColor(QPalette::WindowText, color);
        it->detection->setPalette(textPalette);
        it->detection->setFullText(label.text);
    }
    m_hintSection->setVisible(m_model->showsInstallHint());
}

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
                     if (path)
                         store.setToolPathOverride(tool, *path);
                 });
}

} // namespace pelidor
