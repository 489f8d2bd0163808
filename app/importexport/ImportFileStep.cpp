#include "app/importexport/ImportFileStep.h"

#include "app/importexport/ExportOptionsForm.h"
#include "app/importexport/SheetParts.h"
#include "core/workspace/ImportStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

ImportFileStep::ImportFileStep(ImportStore *store, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setFont(fonts.ui);
    QVBoxLayout *layout = SheetParts::column(this, 10);

    auto *fileRow = new QHBoxLayout;
    m_choose = new QPushButton(QStringLiteral("Choose File\u2026"), this);
    m_choose->setAutoDefault(false);
    connect(m_choose, &QPushButton::clicked, this, &ImportFileStep::chooseFileRequested);
    m_fileName = SheetParts::label(QString(), fonts.ui, this);
    m_loading = SheetParts::spinner(QStringLiteral("Reading the file"), this);
    fileRow->addWidget(m_choose);
    fileRow->addWidget(m_fileName, 1);
    fileRow->addWidget(m_loading);
    layout->addLayout(fileRow);

    const SheetParts::Notice error = SheetParts::failureNotice(fonts, this);
    m_error = error.row;
    m_errorText = error.text;
    layout->addWidget(m_error);

    // The delimiters on offer are those of the export.
    m_format = new QWidget(this);
    auto *format = new QFormLayout(m_format);
    format->setContentsMargins(0, 0, 0, 0);
    m_delimiter = new QComboBox(m_format);
    for (const auto &[title, value] : ExportOptionsForm::delimiterChoices())
        m_delimiter->addItem(title, value);
    format->addRow(QStringLiteral("Delimiter"), m_delimiter);
    connect(m_delimiter, &QComboBox::activated, this, [this](int index) {
        if (!m_store)
            return;
        const QString choice = m_delimiter->itemData(index).toString();
        m_store->overrideFormat(choice.isEmpty() ? QStringLiteral(",") : choice.left(1), m_store->hasHeaderRow());
    });
    m_header = new QCheckBox(QStringLiteral("First row is a header"), m_format);
    format->addRow(m_header);
    // The box also shows the store's guess; only a change it does not have yet reparses the sample.
    connect(m_header, &QCheckBox::toggled, this, [this](bool on) {
        if (m_store && on != m_store->hasHeaderRow())
            m_store->overrideFormat(m_store->delimiter(), on);
    });
    m_summary = SheetParts::secondaryLabel(QString(), fonts, m_format);
    format->addRow(m_summary);
    layout->addWidget(m_format);
    layout->addStretch();
    refresh();
}

void ImportFileStep::refresh()
{
    if (!m_store)
        return;
    m_fileName->setText(m_store->fileName().isEmpty() ? QStringLiteral("no file selected") : m_store->fileName());
    m_loading->setVisible(m_store->isLoadingSample());
    m_errorText->setText(m_store->sampleError().value_or(QString()));
    m_error->setVisible(m_store->sampleError().has_value());
    m_format->setVisible(!m_store->headers().isEmpty());
    // A delimiter the picker does not offer (none is detected but these) shows as no choice.
    m_delimiter->setCurrentIndex(m_delimiter->findData(m_store->delimiter()));
    m_header->setChecked(m_store->hasHeaderRow());
    m_summary->setText(QString::number(m_store->headers().size()) + QStringLiteral(" columns, ")
                       + QString::number(m_store->sampleRows().size()) + QStringLiteral(" sampled rows"));
}

} // namespace pelidor
