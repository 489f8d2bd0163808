/*
 * Builds the row once and then only shows, hides and relabels its parts. The constructor connects
 * three store signals to one refresh method each, for the run, the transaction and the bindings,
 * and calls all three to pick up the present state. Each of them reads the store afresh and does
 * nothing once the store is gone. The run refresh also starts and stops the timer, whose ticks
 * redraw the elapsed time from a stored start without asking the store.
 */
#include "app/sqleditor/SQLTabToolbar.h"

#include "app/base/AppFonts.h"
#include "app/base/CommandButton.h"
#include "app/base/CommandDefinition.h"
#include "app/base/TextStyles.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ColorDot.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/SQLEditorStore.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace pelidor {

namespace {

using Command = AppCommands::Command;

QPushButton *textButton(const QString &text, Command command)
{
    auto *button = new QPushButton(text);
    button->setFlat(true);
    // A click leaves the keyboard focus where it was, for instance in the editor.
    button->setFocusPolicy(Qt::NoFocus);
    CommandButton::bind(button, command, QString(), CommandButton::Shortcut::NotNamed);
    return button;
}

QLabel *secondaryText(const QString &text = QString())
{
    return kit::secondaryLabel(text, AppFonts::defaultFonts().secondary);
}

} // namespace

SQLTabToolbar::SQLTabToolbar(SQLEditorStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    // Fixed, so that groups coming and going never change the height of the row.
    setFixedHeight(rowHeight);

    m_runCurrent = kit::symbolButton("play.fill", Command::RunStatement);
    m_runAll = kit::symbolButton("forward.fill", Command::RunAll);
    m_save = kit::symbolButton("square.and.arrow.down", Command::Save);

    m_cancel = kit::symbolButton("stop.fill", Command::CancelQuery);
    m_spinner = kit::busyIndicator();
    m_spinner->setAccessibleName(QStringLiteral("Running"));
    m_elapsed = secondaryText();
    // One widget around the three, so that refreshRun can show or hide them together.
    m_runGroup = kit::Row{m_cancel, m_spinner, m_elapsed}.spacing(10).emerge(this);

    m_transactionDot = kit::colorDot(TextStyles::orange(), 8);
    m_transactionLabel = secondaryText();
    m_commit = textButton(QStringLiteral("Commit"), Command::CommitTransaction);
    m_rollback = textButton(QStringLiteral("Rollback"), Command::RollbackTransaction);
    m_transactionGroup =
        kit::Row{m_transactionDot, m_transactionLabel, m_commit, m_rollback}.spacing(kit::Space::pt6).emerge(this);

    m_file = secondaryText();
    m_definitionName = secondaryText();
    m_definition =
        kit::Row{kit::symbolLabel("square.and.pencil", 12), m_definitionName}.spacing(kit::Space::pt4).emerge(this);
    m_definition->setToolTip(QStringLiteral("Definition tab — %1 runs this buffer (CREATE OR REPLACE)")
                                 .arg(CommandDefinition::of(Command::Save).shortcutText()));
    // Read once here; none of the refresh methods touches it.
    m_database = kit::tertiaryLabel(nameForDisplay(store->database()), AppFonts::defaultFonts().secondary);
    m_beautify = kit::symbolButton("wand.and.stars", Command::BeautifySQL);

    kit::Row{
        m_runCurrent, m_runAll, m_save,       m_runGroup, m_transactionGroup,
        kit::st,      m_file,   m_definition, m_database, m_beautify,
    }
        .margins(10, 0)
        .spacing(10)
        .attachTo(this);

    m_tick.setInterval(elapsedTick);
    connect(&m_tick, &QTimer::timeout, this, &SQLTabToolbar::refreshElapsed);
    connect(store, &SQLEditorStore::runningChanged, this, &SQLTabToolbar::refreshRun);
    connect(store, &SQLEditorStore::transactionStateChanged, this, &SQLTabToolbar::refreshTransaction);
    connect(store, &SQLEditorStore::fileBindingChanged, this, &SQLTabToolbar::refreshBinding);
    // The signals tell only of later changes, so a store that is already running or in a
    // transaction is picked up here.
    refreshRun();
    refreshTransaction();
    refreshBinding();
}

QString SQLTabToolbar::elapsedText(Instant from, Instant to)
{
    const std::int64_t micros = std::max<std::int64_t>(0, to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch());
    // Adding half a tenth rounds to the nearest one before the split into minutes. 59.96 s is
    // 59,960,000 microseconds and gives 600 tenths, hence "1:00.0"; splitting first would leave
    // 59.96 s to be printed as 60.0.
    const std::int64_t tenths = (micros + 50'000) / 100'000;
    const std::int64_t minutes = tenths / 600;
    const double rest = double(tenths % 600) / 10.0;
    // The width of 4 counts the decimal point, so 5.3 is printed as "05.3".
    return QString::asprintf("%lld:%04.1f", static_cast<long long>(minutes), rest);
}

void SQLTabToolbar::refreshRun()
{
    if (!m_store)
        return;
    // A run without a start time shows no group, as there would be nothing to count from; the
    // check also covers the dereference below.
    const bool showsRun = m_store->isRunning() && m_store->runStartedAt().has_value();
    m_runGroup->setVisible(showsRun);
    if (showsRun) {
        // The start shown is the one read when the group appeared.
        m_shownStart = *m_store->runStartedAt();
        // Replaces the text left from the last run at once, instead of at the first tick 250 ms
        // later.
        refreshElapsed();
        m_tick.start();
    } else {
        m_tick.stop();
    }
}

void SQLTabToolbar::refreshElapsed()
{
    m_elapsed->setText(elapsedText(m_shownStart, Instant::now()));
}

void SQLTabToolbar::refreshTransaction()
{
    if (!m_store)
        return;
    const TransactionState state = m_store->transactionState();
    // A transaction lost with its session is shown until the tab runs something again.
    const bool lost = state == TransactionState::Idle && m_store->transactionLost();
    m_transactionGroup->setVisible(state != TransactionState::Idle || lost);
    const bool failed = state == TransactionState::Failed;
    // Red for a transaction that failed or was lost, orange for one that is open and well.
    m_transactionDot->setColor(failed || lost ? TextStyles::red() : TextStyles::orange());
    m_transactionLabel->setText(lost     ? QStringLiteral("Transaction lost")
                                : failed ? QStringLiteral("Transaction (failed)")
                                         : QStringLiteral("Transaction"));
    // The empty text clears the tooltip of an earlier loss. Otherwise the wording depends on
    // whether the server has already rolled back or will do so once it notices the closed
    // connection.
    m_transactionLabel->setToolTip(!lost ? QString()
                                   : m_store->lostTransactionRolledBack()
                                       ? QStringLiteral("The server rolled the transaction back when the "
                                                        "connection was lost; the next run is refused once")
                                       : QStringLiteral("The connection was closed, and the server rolls the "
                                                        "transaction back once it sees the connection gone; "
                                                        "the next run is refused once"));
    // A lost transaction leaves nothing to commit or roll back; a failed one keeps both buttons.
    m_commit->setVisible(!lost);
    m_rollback->setVisible(!lost);
}

void SQLTabToolbar::refreshBinding()
{
    if (!m_store)
        return;
    const std::optional<QString> &file = m_store->boundFileURL();
    m_file->setVisible(file.has_value());
    if (file) {
        // The label has only the last part of the path and the tooltip all of it:
        // "/work/report.sql" with unsaved changes reads "report.sql" and a bullet.
        QString text = QFileInfo(*file).fileName();
        if (m_store->hasUnsavedFileChanges())
            text += QStringLiteral(" \u2022");
        m_file->setText(text);
        m_file->setToolTip(*file);
    }
    const std::optional<QString> &definition = m_store->boundDefinitionName();
    m_definition->setVisible(definition.has_value());
    // Without a definition the group is hidden, and the empty default avoids reading an unset
    // optional.
    m_definitionName->setText(nameForDisplay(definition.value_or(QString())));
}

} // namespace pelidor
