/*
 * Builds the export format picker with one page of controls per format and keeps them in step with
 * a single ExportOptions value. A user's change goes from a control's signal through edit(), which
 * alters a copy, stores it, redraws with refresh() and announces it. A value from outside enters
 * by setOptions() and is redrawn the same way without an announcement. Since refresh() itself sets
 * off control signals, the loop is broken by comparing each result with m_options. The filter
 * toggle is not part of the options and has its own signal.
 */
#include "app/importexport/ExportOptionsForm.h"

#include "app/importexport/SheetParts.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SegmentedPicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>

namespace pelidor {

using namespace kit;

namespace {

// The first character of a choice, or the fallback for an empty one.
QString firstCharacter(const QString &choice, const QString &fallback)
{
    return choice.isEmpty() ? fallback : choice.left(1);
}

int indexOfValue(const QComboBox *box, const QString &value)
{
    // Gives -1 when no entry stores this value; refresh() then leaves the box without a selection
    // while the options keep what they hold.
    return box->findData(value);
}

} // namespace

const QList<std::pair<QString, QString>> &ExportOptionsForm::delimiterChoices()
{
    static const QList<std::pair<QString, QString>> choices{
        {QStringLiteral("Comma (,)"), QStringLiteral(",")},
        {QStringLiteral("Semicolon (;)"), QStringLiteral(";")},
        {QStringLiteral("Tab"), QStringLiteral("\t")},
        {QStringLiteral("Pipe (|)"), QStringLiteral("|")},
    };
    return choices;
}

const QList<std::pair<QString, QString>> &ExportOptionsForm::quoteChoices()
{
    static const QList<std::pair<QString, QString>> choices{
        {QStringLiteral("Double (\")"), QStringLiteral("\"")},
        {QStringLiteral("Single (')"), QStringLiteral("'")},
    };
    return choices;
}

ExportOptionsForm::ExportOptionsForm(const AppFonts &fonts, bool showsFilterToggle, QWidget *parent) : QWidget(parent)
{
    setFont(fonts.ui);

    QList<std::pair<QString, int>> kinds;
    // The enum's number serves as the button id and, in refresh(), as the page index too, so the
    // pages below must be added in the order of the enum's values.
    for (const ExportFormatKind kind : allExportFormatKinds)
        kinds.append({rawValue(kind), int(kind)});
    const SegmentedPicker picker = segmentedPicker(QStringLiteral("Format"), kinds);
    m_kinds = picker.group;
    // The controls also show the options; edit() ignores a change the options already have.
    connect(m_kinds, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A format switch toggles two buttons, the old one off and the new one on; only the latter
        // names the format.
        if (checked)
            edit([id](ExportOptions &options) { options.kind = ExportFormatKind(id); });
    });

    m_delimiter = new QComboBox;
    for (const auto &[title, value] : delimiterChoices())
        m_delimiter->addItem(title, value);
    // activated fires for a user's choice only, so refresh() can set the index without coming back
    // here.
    connect(m_delimiter, &QComboBox::activated, this, [this](int index) {
        const QString value = firstCharacter(m_delimiter->itemData(index).toString(), QStringLiteral(","));
        edit([value](ExportOptions &options) { options.csvDelimiter = value; });
    });
    m_quote = new QComboBox;
    for (const auto &[title, value] : quoteChoices())
        m_quote->addItem(title, value);
    connect(m_quote, &QComboBox::activated, this, [this](int index) {
        const QString value = firstCharacter(m_quote->itemData(index).toString(), QStringLiteral("\""));
        edit([value](ExportOptions &options) { options.csvQuote = value; });
    });
    m_header = new QCheckBox(QStringLiteral("Include header row"));
    connect(m_header, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](ExportOptions &options) { options.csvIncludesHeader = on; }); });

    m_pretty = new QCheckBox(QStringLiteral("Pretty-print"));
    connect(m_pretty, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](ExportOptions &options) { options.jsonPretty = on; }); });

    m_batchSize = new QSpinBox;
    // The range is set before the connect, so a start value that it moves up to the lower bound is
    // not taken for an edit.
    m_batchSize->setRange(ExportOptions::insertBatchRange.lower, ExportOptions::insertBatchRange.upper);
    m_batchSize->setSingleStep(50);
    m_batchSize->setPrefix(QStringLiteral("Rows per INSERT: "));
    m_batchSize->setAccessibleName(QStringLiteral("Rows per INSERT"));
    connect(m_batchSize, &QSpinBox::valueChanged, this,
            [this](int value) { edit([value](ExportOptions &options) { options.insertBatchSize = value; }); });

    // One page per format, in the order of the format's segments.
    m_kindPages = new QStackedWidget(this);
    m_kindPages->addWidget(
        Form{{QStringLiteral("Delimiter"), m_delimiter}, {QStringLiteral("Quote"), m_quote}, {m_header}}.emerge(
            m_kindPages));
    m_kindPages->addWidget(Column{m_pretty, st}.emerge(m_kindPages));
    m_kindPages->addWidget(Column{align(Qt::AlignLeft, m_batchSize), st}.emerge(m_kindPages));

    LayoutItem filterToggle;
    if (showsFilterToggle) {
        m_applyFilters = new QCheckBox(QStringLiteral("Apply current filters"));
        m_applyFilters->setToolTip(QStringLiteral("Off exports the whole table, ignoring the tab's filter bar"));
        connect(m_applyFilters, &QCheckBox::toggled, this, &ExportOptionsForm::applyFiltersEdited);
        filterToggle = m_applyFilters;
    }
    Column{align(Qt::AlignLeft, picker.row), m_kindPages, filterToggle}.spacing(Space::pt10).attachTo(this);
    refresh();
}

void ExportOptionsForm::setOptions(const ExportOptions &options)
{
    // This also ends the round trip of an edit: a host that hands the announced value back finds
    // it already held.
    if (options == m_options)
        return;
    m_options = options;
    refresh();
}

bool ExportOptionsForm::applyFilters() const
{
    // False as well when the form was built without the toggle.
    return m_applyFilters && m_applyFilters->isChecked();
}

void ExportOptionsForm::setApplyFilters(bool apply)
{
    // Showing the store's choice is not an edit.
    if (m_applyFilters) {
        const QSignalBlocker blocker(m_applyFilters);
        m_applyFilters->setChecked(apply);
    }
}

void ExportOptionsForm::edit(const std::function<void(ExportOptions &)> &change)
{
    ExportOptions changed = m_options;
    change(changed);
    if (changed == m_options)
        return;
    // Stored before refresh(), because the controls toggled there call edit() again and must find
    // their value already in m_options. The signal comes last, when controls and options agree.
    m_options = changed;
    refresh();
    Q_EMIT optionsEdited(m_options);
}

void ExportOptionsForm::refresh()
{
    // A spin box clamps what it is given. Unblocked, an out-of-range batch size would come back
    // through edit() as the clamped number and replace the stored one; blocked, only the display
    // is clamped.
    const QSignalBlocker blockBatch(m_batchSize);
    m_kinds->button(int(m_options.kind))->setChecked(true);
    m_kindPages->setCurrentIndex(int(m_options.kind));
    m_delimiter->setCurrentIndex(indexOfValue(m_delimiter, m_options.csvDelimiter));
    m_quote->setCurrentIndex(indexOfValue(m_quote, m_options.csvQuote));
    m_header->setChecked(m_options.csvIncludesHeader);
    m_pretty->setChecked(m_options.jsonPretty);
    m_batchSize->setValue(m_options.insertBatchSize);
}

} // namespace pelidor
