/*
 * Shows the file step of the import and passes its choices to the store. The widgets hold no
 * settings of their own: a click on the button is only signalled outward, while a new delimiter or
 * header setting goes to the store's overrideFormat. refresh() carries the other direction,
 * copying file name, loading state, error and format from the store into the widgets. It runs once
 * at the end of construction and has to be called again after the store changes, since nothing
 * here listens to the store.
 */
#include "app/importexport/ImportFileStep.h"

#include "app/importexport/ExportOptionsForm.h"
#include "app/importexport/SheetParts.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SheetPage.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"
#include "core/workspace/ImportStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace pelidor {

using namespace kit;

ImportFileStep::ImportFileStep(ImportStore *store, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setFont(fonts.ui);
    m_choose = sheetButton(QStringLiteral("Choose File\u2026"));
    connect(m_choose, &QPushButton::clicked, this, &ImportFileStep::chooseFileRequested);
    m_fileName = plainLabel(QString(), fonts.ui);
    m_loading = busyIndicator();
    m_loading->setAccessibleName(QStringLiteral("Reading the file"));

    const SheetParts::Notice error = SheetParts::failureNotice(fonts);
    m_error = error.row;
    m_errorText = error.text;

    // The delimiters on offer are those of the export.
    m_delimiter = new QComboBox;
    for (const auto &[title, value] : ExportOptionsForm::delimiterChoices())
        m_delimiter->addItem(title, value);
    // activated fires for a user's pick but not for setCurrentIndex, so refresh() can select an
    // entry without parsing the sample again.
    connect(m_delimiter, &QComboBox::activated, this, [this](int index) {
        if (!m_store)
            return;
        const QString choice = m_delimiter->itemData(index).toString();
        // A choice with an empty value falls back to a comma, and a longer value is cut to its
        // first character. The header setting is passed along unchanged, because overrideFormat
        // takes both at once.
        m_store->overrideFormat(choice.isEmpty() ? QStringLiteral(",") : choice.left(1), m_store->hasHeaderRow());
    });
    m_header = new QCheckBox(QStringLiteral("First row is a header"));
    // The box also shows the store's guess; only a change it does not have yet reparses the sample.
    connect(m_header, &QCheckBox::toggled, this, [this](bool on) {
        if (m_store && on != m_store->hasHeaderRow())
            m_store->overrideFormat(m_store->delimiter(), on);
    });
    m_summary = secondaryLabel(QString(), fonts.secondary);
    m_summary->setWordWrap(true);
    m_format = Form{{QStringLiteral("Delimiter"), m_delimiter}, {m_header}, {m_summary}}.emerge(this);

    Column{Row{m_choose, grow(m_fileName), m_loading}, m_error, m_format, st}.spacing(Space::pt10).attachTo(this);
    refresh();
}

void ImportFileStep::refresh()
{
    if (!m_store)
        return;
    m_fileName->setText(m_store->fileName().isEmpty() ? QStringLiteral("no file selected") : m_store->fileName());
    m_loading->setVisible(m_store->isLoadingSample());
    m_errorText->setText(shownText(m_store->sampleError().value_or(QString())));
    m_error->setVisible(m_store->sampleError().has_value());
    m_format->setVisible(!m_store->headers().isEmpty());
    // A delimiter the picker does not offer (none is detected but these) shows as no choice.
    m_delimiter->setCurrentIndex(m_delimiter->findData(m_store->delimiter()));
    // This emits toggled when the box changes, but the store already holds the same value by then,
    // so the handler's comparison ends the loop.
    m_header->setChecked(m_store->hasHeaderRow());
    m_summary->setText(QString::number(m_store->headers().size()) + QStringLiteral(" columns, ")
                       + QString::number(m_store->sampleRows().size()) + QStringLiteral(" sampled rows"));
}

} // namespace pelidor
