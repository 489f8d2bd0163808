/*
 * Turns the state of a result set into a plain Content value and applies that value to a row of
 * labels and buttons. Content::of() takes the decisions from the store and the result, and
 * display() carries them out, so the decisions can be compared without any widget. The footer
 * keeps no store of its own: Load More and Export leave as signals, while Preview, Discard and
 * Persist are bound to the window's commands.
 */
#include "app/sqleditor/ResultsFooter.h"

#include "app/base/AppFonts.h"
#include "app/base/CommandButton.h"
#include "app/base/CommandDefinition.h"
#include "app/base/TextStyles.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "core/workspace/SQLEditorStore.h"

#include <QLabel>
#include <QPushButton>

namespace pelidor {

namespace {

using kit::Tone;
using Command = AppCommands::Command;

QLabel *smallLabel(Tone tone, QWidget *parent)
{
    return kit::toneLabel(QString(), tone, AppFonts::defaultFonts().secondary, parent);
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    QFont font = button->font();
    // Scaled from the button's own font, so it follows the desktop's size: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    // A click leaves the keyboard focus where it was, so that the grid, for one, keeps receiving
    // its keys.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

ResultsFooter::Content ResultsFooter::Content::of(const SQLEditorStore &store, const SQLResultSet &result)
{
    Content content;
    // The plus marks a lower bound: 500 rows with more to come read “500+ rows fetched”, and
    // without more “500 rows fetched”.
    content.rowCountText = QString::number(result.rows.size()) + (result.hasMore ? QStringLiteral("+") : QString())
                           + QStringLiteral(" rows fetched");
    // Load More and the note on the first rows exclude each other: both need hasMore, and
    // canBeReadAgain() decides between them. When the result is complete, neither appears.
    content.showsLoadMore = result.hasMore && result.canBeReadAgain();
    // During a run or a load the button is only disabled, not hidden.
    content.loadMoreEnabled = !store.isLoadingMore() && !store.isRunning();
    if (result.hasMore && !result.canBeReadAgain()) {
        // Loading more runs the statement again: said plainly where it is not.
        const QString shown = QStringLiteral("first %1 rows shown").arg(store.resultRowCap());
        content.rowsShownText = result.isWrappable
                                    ? shown + QStringLiteral(": it may change data, so it is not run again")
                                    : shown;
        content.rowsShownHelp = result.isWrappable
                                    ? QStringLiteral("It calls a function that is not STABLE or IMMUTABLE, locks rows "
                                                     "or reads another server; run it with LIMIT and OFFSET to see "
                                                     "further rows")
                                    : QStringLiteral("Load more needs a plain SELECT/VALUES/TABLE statement");
    }
    content.showsProgress = store.isLoadingMore();
    // Depends on isWrappable alone, not on canBeReadAgain(): a statement that may change data
    // keeps its export button, and the help text below says how its rows are obtained.
    content.showsExport = result.isWrappable;
    content.exportEnabled = !store.isRunning() && !store.isLoadingMore();
    // What an export does with the statement (SQLEditorStore::makeResultExport), by what the store
    // knows of the result now.
    const std::optional<SQLEditorStore::ResultKnowledge> known = store.resultKnowledge(result.id);
    // The first text needs a statement known to have no effects, the second one known to have them
    // while the tab holds the whole result. All else gets the last text, which mentions the
    // question: nothing known yet, or effects with only part of the rows held.
    if (known && known->hasNoEffects == true)
        content.exportHelp = QStringLiteral("Streams the FULL result to a file by re-running the statement on this "
                                            "tab's session \u2014 an open transaction stays visible");
    else if (known && known->hasNoEffects == false && known->isWhole)
        content.exportHelp = QStringLiteral("Writes the rows this tab holds to a file: the statement may change data, "
                                            "so it is not run again");
    else
        content.exportHelp = QStringLiteral("Streams the FULL result to a file by re-running the statement on this "
                                            "tab's session, after asking when it may change data \u2014 an open "
                                            "transaction stays visible");
    // Staged edits and the read-only reason are alternatives: the reason is looked up only when
    // nothing is staged, and a result without editability information gives none.
    content.stagedCount = store.resultEditCount(result.id);
    if (content.stagedCount < 1 && result.editability)
        content.readOnlyDescription = result.editability->readOnlyDescription();
    return content;
}

// The labels are created without text, so display() has to run before the row says anything about
// a result.
ResultsFooter::ResultsFooter(QWidget *parent)
    : QWidget(parent)
    , m_rowCount(smallLabel(Tone::Secondary, this))
    , m_loadMore(smallButton(QStringLiteral("Load More"), this))
    , m_rowsShown(smallLabel(Tone::Tertiary, this))
    , m_progress(kit::busyIndicator(kit::BusySize::Small, this))
    , m_export(smallButton(QStringLiteral("Export\u2026"), this))
    , m_staged(smallLabel(Tone::Primary, this))
    , m_preview(smallButton(QStringLiteral("Preview"), this))
    , m_discard(smallButton(QStringLiteral("Discard"), this))
    , m_persist(smallButton(QStringLiteral("Persist"), this))
    , m_readOnly(smallLabel(Tone::Tertiary, this))
{
    // Taller only where the desktop's font makes its buttons taller.
    setMinimumHeight(rowHeight);
    // The fixed vertical policy keeps the row at the height its contents ask for, so spare height
    // goes to its neighbours in a layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The indicator carries no text, so assistive tools take its meaning from this name.
    m_progress->setAccessibleName(QStringLiteral("Loading more rows"));
    kit::setTextColor(m_staged, TextStyles::orange());
    // The selected result is the shown one: the window's commands act on it.
    CommandButton::bind(m_preview, Command::PreviewStagedSQL, QString(), CommandButton::Shortcut::NotNamed);
    CommandButton::bind(m_discard, Command::DiscardStagedEdits, QString(), CommandButton::Shortcut::NotNamed);
    // Ctrl+S persists them too, but as the grid's own key (Save is the command that owns it).
    CommandButton::bind(m_persist, Command::PersistResultEdits,
                        QStringLiteral("Persist staged result edits (%1 while the grid is focused)")
                            .arg(CommandDefinition::of(Command::Save).shortcutText()),
                        CommandButton::Shortcut::NotNamed);
    // The tooltip gives the general rule once and for all; the label's text, set in display(),
    // gives the reason for the result at hand.
    m_readOnly->setToolTip(QStringLiteral("Result grids are editable when every column comes from one table that "
                                          "the query reads once and its full primary key is selected (wire "
                                          "metadata and the server's plan \u2014 no SQL parsing)"));

    kit::Row{
        m_rowCount, m_loadMore, m_rowsShown, m_progress, m_export, m_staged,
        m_preview,  m_discard,  m_persist,   m_readOnly, kit::st,
    }
        .margins(10, 0)
        .attachTo(this);

    // Passed on as signals because the footer knows neither the store nor which result it is
    // showing.
    connect(m_loadMore, &QPushButton::clicked, this, &ResultsFooter::loadMoreClicked);
    connect(m_export, &QPushButton::clicked, this, &ResultsFooter::exportClicked);
}

// Sets each of the row's widgets on every call, so nothing is left over from the result shown
// before, and repeating a call with the same content changes nothing.
void ResultsFooter::display(const Content &content, qint64 rowCap)
{
    m_rowCount->setText(content.rowCountText);
    m_loadMore->setVisible(content.showsLoadMore);
    m_loadMore->setEnabled(content.loadMoreEnabled);
    // The cap comes in as an argument, as Content does not hold it: 500 gives “Fetches the next
    // 500 rows”.
    m_loadMore->setToolTip(QStringLiteral("Fetches the next %1 rows by re-running the statement with LIMIT/OFFSET "
                                          "\u2014 rows may shift if data changed")
                               .arg(rowCap));
    m_rowsShown->setVisible(content.rowsShownText.has_value());
    // An absent text hides the label and also clears it, so that the previous result's words do
    // not stay behind in it.
    m_rowsShown->setText(content.rowsShownText.value_or(QString()));
    m_rowsShown->setToolTip(content.rowsShownHelp);
    m_progress->setVisible(content.showsProgress);
    m_export->setVisible(content.showsExport);
    m_export->setEnabled(content.exportEnabled);
    m_export->setToolTip(content.exportHelp);
    const bool staged = content.stagedCount > 0;
    // Set even for a count of 0, where the label reads “0 staged” but is hidden by the loop below.
    m_staged->setText(QStringLiteral("%1 staged").arg(content.stagedCount));
    // The casts give the braced list a single element type; a label pointer and a button pointer
    // side by side would not let the compiler deduce one.
    for (QWidget *item : {static_cast<QWidget *>(m_staged), static_cast<QWidget *>(m_preview),
                          static_cast<QWidget *>(m_discard), static_cast<QWidget *>(m_persist)})
        item->setVisible(staged);
    // Content::of() gives a reason only when nothing is staged, so this label and the four staged
    // controls are not shown together.
    m_readOnly->setVisible(content.readOnlyDescription.has_value());
    m_readOnly->setText(content.readOnlyDescription.value_or(QString()));
}

} // namespace pelidor
