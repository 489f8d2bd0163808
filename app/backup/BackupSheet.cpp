/*
 * Builds the backup sheet's configure page and ties it to a BackupStore. A user's edit copies the
 * store's options or selection, changes one part and hands the whole back through a setter;
 * refreshForm carries the store's state the other way, arranged so that showing a value is not
 * taken for a choice. Continue asks for a destination and passes it to the store's prepareReview.
 * The inherited ToolRunSheet receives the page through setUp and gets its texts, its finishing
 * button and the start of the run from the overrides here.
 */
#include "app/backup/BackupSheet.h"

#include "app/base/LiftLengthLimit.h"
#include "app/base/WhenDone.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SegmentedPicker.h"
#include "app/kit/SheetPage.h"
#include "app/kit/ShowText.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/BackupStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

// In pixels and fixed, so a database with many tables scrolls inside the sheet instead of
// stretching it.
constexpr int scopeListHeight = 140;

// Takes the place of a list that was empty when the sheet was built. The lists are made once, in
// the constructor, which is why the text says to reopen the sheet.
const QString emptyScopeHint = QStringLiteral(
    "No cached objects — open the connection's sidebar first, then reopen this sheet.");

} // namespace

// `store` must not be null: its database name, schemas and tables are read right here. Later
// callbacks go through the QPointer and test it, because the store can be destroyed while the
// sheet still exists.
BackupSheet::BackupSheet(BackupStore *store, const QString &connectionName, std::function<void()> onClose,
                         const AppFonts &fonts, AppSeams seams, QWidget *parent)
    : ToolRunSheet(store, fonts, std::move(seams), std::move(onClose), parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("backupSheet"));
    // makeConfigurePage() is called in the body because it uses m_store and the base's fonts(),
    // which must be set up first.
    setUp(QStringLiteral("Back Up ") + nameForDisplay(store->database()), connectionName, makeConfigurePage());
}

// Creates the controls and their connections but gives them no state from the store; refreshForm
// does that.
QWidget *BackupSheet::makeConfigurePage()
{
    auto *page = new QWidget(this);

    using Scope = BackupStore::ScopeKind;
    // The button ids are the ScopeKind values themselves, so an id converts straight back to a
    // scope and refreshForm can find a button by its kind.
    const SegmentedPicker scope = segmentedPicker(QStringLiteral("Scope"),
                                                  {
                                                      {QStringLiteral("Whole Database"), int(Scope::WholeDatabase)},
                                                      {QStringLiteral("Schemas"), int(Scope::Schemas)},
                                                      {QStringLiteral("Tables"), int(Scope::Tables)},
                                                  });
    m_scopeKinds = scope.group;
    // The segments also show the store's scope; only another scope is a choice.
    connect(m_scopeKinds, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change of segment toggles two buttons, one off and one on; `checked` lets just the
        // newly chosen one through.
        if (checked && m_store && BackupStore::ScopeKind(id) != m_store->scopeKind())
            m_store->setScopeKind(BackupStore::ScopeKind(id));
    });

    // The boxes are appended in the order of availableSchemas(), and refreshForm pairs the two by
    // index, so no entry may be skipped or sorted here.
    for (const QString &schema : m_store->availableSchemas()) {
        // The display form is for the caption alone. The lambda captures the schema's real name,
        // and that is what enters the selection.
        auto *box = new QCheckBox(nameForDisplay(schema));
        connect(box, &QCheckBox::toggled, this, [this, schema](bool on) {
            if (!m_store)
                return;
            QSet<QString> selected = m_store->selectedSchemas();
            // insert() and remove() return different types, so both are cast to void to fit one
            // conditional expression.
            on ? void(selected.insert(schema)) : void(selected.remove(schema));
            m_store->setSelectedSchemas(std::move(selected));
        });
        m_schemaBoxes.append(box);
    }
    // Built like the schema boxes, with the same pairing by index. The selection is keyed by the
    // whole TableIdentifier, so it does not depend on how a name is displayed.
    for (const TableIdentifier &table : m_store->availableTables()) {
        auto *box = new QCheckBox(nameForDisplay(table.displayName()));
        connect(box, &QCheckBox::toggled, this, [this, table](bool on) {
            if (!m_store)
                return;
            QSet<TableIdentifier> selected = m_store->selectedTables();
            on ? void(selected.insert(table)) : void(selected.remove(table));
            m_store->setSelectedTables(std::move(selected));
        });
        m_tableBoxes.append(box);
    }
    // Both lists are built whatever the scope is, so switching scope later just shows or hides
    // them.
    m_schemaList = makeScopeList(m_schemaBoxes);
    m_tableList = makeScopeList(m_tableBoxes);

    m_format = new QComboBox;
    // The enum value travels as item data, which leaves the handler and refreshForm independent of
    // the rows' order and wording.
    m_format->addItem(QStringLiteral("Plain SQL (.sql)"), int(BackupFormat::Plain));
    m_format->addItem(QStringLiteral("Custom (.dump)"), int(BackupFormat::Custom));
    // activated is emitted for the user's choice and not for setCurrentIndex(), so refreshForm can
    // set the format without a signal blocker.
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        if (!m_store)
            return;
        BackupOptions options = m_store->options();
        options.format = BackupFormat(m_format->itemData(index).toInt());
        m_store->setOptions(std::move(options));
    });

    m_dataOnly = new QCheckBox(QStringLiteral("Data only (--data-only)"));
    m_schemaOnly = new QCheckBox(QStringLiteral("Schema only (--schema-only)"));
    m_noOwner = new QCheckBox(QStringLiteral("Skip ownership (--no-owner)"));
    m_clean = new QCheckBox(QStringLiteral("Drop before recreate (--clean --if-exists)"));
    // `apply` gets a copy of the store's current options with the box's new state and returns the
    // changed copy, so a call below names just the option it alters.
    const auto bindOption = [this](QCheckBox *box, auto apply) {
        connect(box, &QCheckBox::toggled, this, [this, apply](bool on) {
            if (m_store)
                m_store->setOptions(apply(m_store->options(), on));
        });
    };
    // Data only and schema only go through setters on the options, unlike the two plain fields
    // further down. refreshForm then reads back what the options report for both.
    bindOption(m_dataOnly, [](BackupOptions options, bool on) {
        options.setDataOnly(on);
        return options;
    });
    bindOption(m_schemaOnly, [](BackupOptions options, bool on) {
        options.setSchemaOnly(on);
        return options;
    });
    bindOption(m_noOwner, [](BackupOptions options, bool on) {
        options.noOwner = on;
        return options;
    });
    bindOption(m_clean, [](BackupOptions options, bool on) {
        options.cleanIfExists = on;
        return options;
    });

    m_customFlags = liftLengthLimit(new QLineEdit);
    m_customFlags->setPlaceholderText(QStringLiteral("Custom flags"));
    m_customFlags->setFont(fonts().mono);
    m_customFlags->setToolTip(QStringLiteral("Extra pg_dump flags, shell-style quoting supported"));
    m_customFlags->setAccessibleName(QStringLiteral("Custom flags"));
    // textEdited reports the user's edits and not text set by the program, so filling the field in
    // refreshForm does not come back here.
    connect(m_customFlags, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_store)
            return;
        BackupOptions options = m_store->options();
        options.customFlags = text;
        m_store->setOptions(std::move(options));
    });

    QPushButton *cancel = sheetButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &BackupSheet::closeSheet);
    m_continue = sheetButton(QStringLiteral("Continue…"), true);
    connect(m_continue, &QPushButton::clicked, this, [this] { chooseDestinationAndPrepare(); });
    Column{
        align(Qt::AlignLeft, scope.row),
        m_schemaList,
        m_tableList,
        Form{{QStringLiteral("Format"), m_format}},
        m_dataOnly,
        m_schemaOnly,
        m_noOwner,
        m_clean,
        m_customFlags,
        Space::pt6,
        Row{st, cancel, m_continue},
    }
        .spacing(Space::pt10)
        .attachTo(page);
    return page;
}

// Puts the boxes into a scrolling column, or returns the hint when there are none. The boxes have
// no parent until this point; the column's widget becomes their owner.
QWidget *BackupSheet::makeScopeList(const QList<QCheckBox *> &boxes)
{
    if (boxes.isEmpty())
        return secondaryLabel(emptyScopeHint);
    auto *scroll = new QScrollArea;
    scroll->setFixedHeight(scopeListHeight);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the inner widget follow the viewport's size, so the list fills the width and the
    // short-list stretch below has room to work in.
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Base);
    auto *list = new QWidget(scroll);
    list->setBackgroundRole(QPalette::Base);
    QVBoxLayout *column = Column{}.margins(Space::pt6).spacing(Space::pt4).attachTo(list);
    for (QCheckBox *box : boxes)
        column->addWidget(box);
    // Takes up the spare height, keeping a short list at the top instead of spread over the area.
    column->addStretch();
    // Done after the layout is in place, as QScrollArea needs it to show the widget properly. The
    // scroll area then owns the list.
    scroll->setWidget(list);
    return scroll;
}

void BackupSheet::refreshForm()
{
    if (!m_store)
        return;
    const BackupStore::ScopeKind kind = m_store->scopeKind();
    // This may emit idToggled, but the handler finds the store already at this scope and does
    // nothing, so no blocker is needed.
    m_scopeKinds->button(int(kind))->setChecked(true);
    // Whole Database matches neither comparison, which hides both lists.
    m_schemaList->setVisible(kind == BackupStore::ScopeKind::Schemas);
    m_tableList->setVisible(kind == BackupStore::ScopeKind::Tables);
    for (qsizetype i = 0; i < m_schemaBoxes.size(); ++i) {
        // Without the blocker, setChecked() would emit toggled and write the selection back to the
        // store while it is being shown.
        const QSignalBlocker blocker(m_schemaBoxes[i]);
        // Relies on the store's list keeping the length and order it had when the boxes were made.
        m_schemaBoxes[i]->setChecked(m_store->selectedSchemas().contains(m_store->availableSchemas()[i]));
    }
    for (qsizetype i = 0; i < m_tableBoxes.size(); ++i) {
        const QSignalBlocker blocker(m_tableBoxes[i]);
        m_tableBoxes[i]->setChecked(m_store->selectedTables().contains(m_store->availableTables()[i]));
    }
    const BackupOptions &options = m_store->options();
    // findData() turns the format into its row: Plain gives 0, Custom gives 1.
    m_format->setCurrentIndex(m_format->findData(int(options.format)));
    const std::pair<QCheckBox *, bool> switches[] = {{m_dataOnly, options.dataOnly()},
                                                     {m_schemaOnly, options.schemaOnly()},
                                                     {m_noOwner, options.noOwner},
                                                     {m_clean, options.cleanIfExists}};
    for (const auto &[box, on] : switches) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    }
    kit::showText(m_customFlags, options.customFlags);
    m_continue->setEnabled(m_store->canContinue());
}

// Tests canContinue() again, because the button's enabled state dates from the last refresh.
void BackupSheet::chooseDestinationAndPrepare()
{
    if (!m_store || !m_store->canContinue())
        return;
    // One flag picks both filter and suffix so that they agree: Custom gives *.dump with "dump",
    // Plain gives *.sql with "sql".
    const bool custom = m_store->options().format == BackupFormat::Custom;
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::SaveFile;
    request.nameFilters = {custom ? QStringLiteral("Custom dumps (*.dump)") : QStringLiteral("SQL files (*.sql)")};
    request.defaultSuffix = custom ? QStringLiteral("dump") : QStringLiteral("sql");
    request.suggestedName = m_store->suggestedFileName();
    // The store is tested again once the answer arrives, as it may have gone while the panel was
    // open. An empty answer leaves the form as it was.
    whenDone(this, seams().fileChooser->choose(this, request),
             [](BackupSheet &sheet, const std::optional<QString> &destination) {
                 if (destination && sheet.m_store)
                     sheet.m_store->prepareReview(*destination);
             });
}

QString BackupSheet::preparingText() const
{
    return QStringLiteral("Connecting and locating pg_dump…");
}

QString BackupSheet::finishedText() const
{
    return QStringLiteral("Backup complete.");
}

QPushButton *BackupSheet::finishedButton()
{
    QPushButton *reveal = sheetButton(QStringLiteral("Show in Folder"));
    connect(reveal, &QPushButton::clicked, this, [this] {
        // The local button has the same name as the inherited method, so the call needs this->.
        if (m_store)
            this->reveal(m_store->destinationURL());
    });
    return reveal;
}

void BackupSheet::runStore()
{
    if (m_store)
        m_store->run();
}

} // namespace pelidor
