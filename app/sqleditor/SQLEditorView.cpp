/*
 * Binds one Scintilla view of a shared document to the tab's store, completion, formatter and
 * preferences. An edit reaches didChangeText first, which marks a completion check as pending;
 * caretMoved carries it out once the caret is in place, and starts or stops the timer that opens
 * the popup. Error underlines come the other way, from the store through storeHighlightChanged,
 * and the next user edit removes them. Ranges are held as UTF-16 offsets and become Scintilla
 * positions just before the indicator calls.
 */
#include "app/sqleditor/SQLEditorView.h"

#include "app/base/AppFonts.h"
#include "app/base/WhenDone.h"
#include "app/kit/LayoutBuilder.h"
#include "app/sqleditor/SQLCompletionPopup.h"
#include "app/sqleditor/SQLEditorDocument.h"
#include "app/sqleditor/SQLEditorProxy.h"
#include "app/sqleditor/SQLHighlighter.h"
#include "app/sqleditor/SQLTextView.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/PreferencesStore.h"
#include "core/sql/CommentToggle.h"
#include "core/sql/SQLCompletionEngine.h"
#include "core/sql/SQLFormatterService.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/WorkspaceCompletionCatalog.h"

#include <QFontDatabase>

namespace pelidor {

namespace {

using Base = QsciScintillaBase;

// Stands in when there is no workspace catalog. Being static, it outlives the call and can be
// returned by reference.
const SQLCompletionCatalog &emptyCatalog()
{
    static const SQLCompletionCatalog empty;
    return empty;
}

} // namespace

SQLEditorView::SQLEditorView(SQLEditorStore *store, SQLEditorProxy *proxy, PreferencesStore *preferences,
                             WorkspaceCompletionCatalog *completionCatalog, SQLFormatterService &formatter,
                             QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_preferences(preferences)
    , m_completionCatalog(completionCatalog)
    , m_formatter(&formatter)
    , m_document(SQLEditorDocument::of(store))
    , m_textView(new SQLTextView(this))
{
    kit::Column{m_textView}.attachTo(this);
    // Focus given to this widget passes to the text view, whose hasFocus() the completion code
    // tests.
    setFocusProxy(m_textView);

    m_textView->showDocument(m_document->document());
    // Indicator styles belong to a view and not to the document, so each editor sets them for
    // itself although the marked ranges are shared.
    m_textView->SendScintilla(Base::SCI_INDICSETSTYLE, errorIndicator, Base::INDIC_DOTS);
    m_textView->SendScintilla(Base::SCI_INDICSETFORE, errorIndicator, QColor(255, 59, 48));
    SQLHighlighter::styleIndicator(m_textView);
    // The colours are laid through the document's own editor; they are no change this view
    // needs to hear of (a notice per coloured run).
    m_textView->SendScintilla(Base::SCI_SETMODEVENTMASK, m_textView->SendScintilla(Base::SCI_GETMODEVENTMASK)
                                                             & ~long(Base::SC_MOD_CHANGEINDICATOR));
    applyPreferences();
    if (proxy)
        proxy->setEditor(this);

    // Each start() begins the delay again, so the popup waits for a pause: with qualifying keys at
    // 0, 100 and 200 ms it is due at 350 ms.
    m_completionDebounce.setSingleShot(true);
    m_completionDebounce.setTimerType(Qt::PreciseTimer);
    m_completionDebounce.setInterval(completionDelay);
    connect(&m_completionDebounce, &QTimer::timeout, this, &SQLEditorView::openScheduledCompletion);

    m_textView->completionItems = [this] { return completionItems(); };
    m_textView->insertCompletion = [this](const SQLCompletionItem &item) { insertCompletion(item); };
    connect(m_textView, &QsciScintilla::textChanged, this, &SQLEditorView::didChangeText);
    connect(m_textView, &SQLTextView::caretMayHaveMoved, this, &SQLEditorView::caretMoved);
    // One key may lead to several of these notices. The first run of caretMoved takes the pending
    // flag, so a further one just writes the selection to the store again.
    connect(m_textView, &QsciScintillaBase::SCN_UPDATEUI, this, &SQLEditorView::caretMoved);
    connect(store, &SQLEditorStore::errorHighlightChanged, this, &SQLEditorView::storeHighlightChanged);
    if (preferences)
        connect(preferences, &PreferencesStore::currentChanged, this, &SQLEditorView::applyPreferences);
    // The signal tells of later changes only, so an error the store already holds is fetched here.
    storeHighlightChanged();
}

SQLEditorView::~SQLEditorView()
{
    // The text view outlives the members; its last notices must not reach them.
    disconnect(m_textView, nullptr, this, nullptr);
}

SQLHighlighter *SQLEditorView::highlighter() const
{
    return m_document->highlighter();
}

QFont SQLEditorView::editorFont(const AppPreferences &preferences)
{
    QFont font;
    if (!preferences.editorFontName.isEmpty() && QFontDatabase::hasFamily(preferences.editorFontName)) {
        font = QFont(preferences.editorFontName);
    } else {
        font = AppFonts::fixedPitchSystemFont();
        font.setWeight(QFont::Normal);
    }
    font.setPointSizeF(preferences.editorFontSize);
    return font;
}

// Runs at construction and after each change of the preferences. The switches and formatter
// options are taken over every time, while an unchanged font ends the method early and spares a
// restyling and a new colouring pass.
void SQLEditorView::applyPreferences()
{
    const AppPreferences preferences = m_preferences ? m_preferences->current() : AppPreferences();
    m_autocompleteEnabled = preferences.autocompleteEnabled;
    m_autocompleteWhileTyping = preferences.autocompleteWhileTyping;
    m_formatterOptions = preferences.formatterOptions();

    const QFont font = editorFont(preferences);
    if (font == m_font)
        return;
    m_font = font;
    m_textView->setFont(font);
    // Copies the default style onto the other styles, so it has to follow the font change.
    m_textView->SendScintilla(Base::SCI_STYLECLEARALL);
    // The width is that of five digits in the line number style, which must have the new font by
    // now.
    m_textView->setMarginWidth(0, QStringLiteral("00000"));
    if (SQLHighlighter *colours = highlighter())
        colours->invalidate();
}

// The generation tells one error from the next, with 0 for none. If typing has removed the
// underline of generation 3, another signal that still carries 3 returns early and does not bring
// it back.
void SQLEditorView::storeHighlightChanged()
{
    if (!m_store)
        return;
    const std::optional<SQLErrorHighlight> &highlight = m_store->errorHighlight();
    const qint64 generation = highlight ? highlight->generation : 0;
    if (generation == m_lastErrorGeneration)
        return;
    m_lastErrorGeneration = generation;
    applyErrorHighlight(highlight);
}

// Every editor of the document hears of each edit, made in it or in another window's; the
// document has taken it to the store already.
void SQLEditorView::didChangeText()
{
    if (m_document->isReplacingText())
        return;
    // Comes before the test for an inserted completion, because that insertion is an edit too and
    // outdates the underline.
    clearErrorUnderline();

    // Scintilla reports an edit before it moves the caret: the completion check waits until
    // the key (or whatever made the edit) is done.
    if (m_isInsertingCompletion)
        return;
    // The flag keeps several edits in a row from queuing several calls, and tells caretMoved that
    // an edit came before it. The queued call makes sure the check happens even if no caret notice
    // follows.
    if (!m_completionCheckPending) {
        m_completionCheckPending = true;
        QMetaObject::invokeMethod(this, &SQLEditorView::caretMoved, Qt::QueuedConnection);
    }
}

void SQLEditorView::caretMoved()
{
    if (m_store)
        m_store->setSelectedRange(m_textView->primarySelection());
    // A plain caret move ends here: it neither schedules completion nor cancels a delay that is
    // running.
    if (!m_completionCheckPending)
        return;
    m_completionCheckPending = false;

    // An open popup follows the word being typed at once.
    if (m_textView->completionPopup()->isVisible())
        m_textView->complete();
    // Editors in other windows hear of the same edit, so the focus decides which of them may offer
    // completion.
    if (m_autocompleteEnabled && m_autocompleteWhileTyping && m_textView->hasFocus()) {
        const qsizetype caret = m_textView->primarySelection().upperBound;
        // A word of 2 units starts the delay; one of 1 unit, for instance after a backspace, falls
        // through and stops it.
        if (SQLCompletionEngine::partialWordRange(m_textView->text(), caret).length() >= minimumCompletionWord) {
            scheduleCompletion();
            return;
        }
    }
    m_completionDebounce.stop();
}

void SQLEditorView::scheduleCompletion()
{
    m_completionDebounce.start();
}

// The focus is tested again because it may have moved away during the delay.
void SQLEditorView::openScheduledCompletion()
{
    if (m_textView->hasFocus())
        m_textView->complete();
}

QList<SQLCompletionItem> SQLEditorView::completionItems() const
{
    if (!m_autocompleteEnabled)
        return {};
    // With text selected, the end of the selection counts as the caret.
    const qsizetype caret = m_textView->primarySelection().upperBound;
    const SQLCompletionCatalog &catalog = m_completionCatalog ? m_completionCatalog->catalog() : emptyCatalog();
    QList<SQLCompletionItem> items;
    for (const SQLCompletionEngine::Candidate &candidate :
         SQLCompletionEngine::completions(m_textView->text(), caret, catalog, completionLimit))
        items.append(SQLCompletionItem::fromCandidate(candidate));
    return items;
}

void SQLEditorView::insertCompletion(const SQLCompletionItem &item)
{
    const qsizetype caret = m_textView->primarySelection().upperBound;
    // Looked up now and not remembered from the opening of the popup, since typing may have
    // lengthened the word meanwhile.
    const UTF16Range word = SQLCompletionEngine::partialWordRange(m_textView->text(), caret);
    // A chosen item is not typing: it does not open the popup again.
    m_isInsertingCompletion = true;
    m_textView->replaceRange(word, item.insertText);
    m_isInsertingCompletion = false;
    // Ends a delay that typing started before the item was chosen; it would open the popup again.
    m_completionDebounce.stop();
    // Counted from the start of the word, which the replacement does not move: a word at 7 to 10
    // replaced by 8 units puts the caret at 15.
    const qsizetype end = word.lowerBound + item.insertText.size();
    m_textView->setPrimarySelection({end, end});
}

void SQLEditorView::beautify()
{
    const QString text = m_textView->text();
    if (text.isEmpty())
        return;
    const UTF16Range selection = m_textView->primarySelection();
    const UTF16Range range = selection.isEmpty() ? UTF16Range{0, text.size()} : selection;
    // Applied only to the text it was made from; a failure is a line in the tab's log.
    whenDone(
        this, m_formatter->format(text.mid(range.lowerBound, range.length()), m_formatterOptions),
        [text, range](SQLEditorView &view, const QString &formatted) {
            // The whole text is compared, not just the formatted part, because an edit ahead of
            // the range would shift the captured offsets.
            if (view.m_textView->text() == text) {
                view.m_textView->replaceRange(range, formatted);
                view.m_textView->scrollToLineStarts();
            }
            Q_EMIT view.beautifyFinished();
        },
        [](SQLEditorView &view, std::exception_ptr failure) {
            // The store may have been destroyed while the formatter was running.
            if (view.m_store)
                view.m_store->noteInfo(QStringLiteral("beautify failed: ") + errorDescription(failure));
            Q_EMIT view.beautifyFinished();
        });
}

void SQLEditorView::toggleComment()
{
    const QString text = m_textView->text();
    const QList<CommentToggle::Edit> edits = CommentToggle::edits(text, m_textView->primarySelection());
    // Applied from last to first, so that offsets worked out on the unchanged text stay right: 3
    // units inserted at 0 would push an edit meant for 20 to 23. This relies on edits() listing
    // them in text order.
    for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit)
        m_textView->replaceRange(edit->replacementRange, edit->replacement);
}

void SQLEditorView::selectStatement(UTF16Range range)
{
    if (range.lowerBound < 0 || range.upperBound > m_textView->utf16Length())
        return;
    m_textView->setPrimarySelection(range);
    m_textView->scrollRangeIntoView(range);
    m_textView->setFocus(Qt::OtherFocusReason);
}

void SQLEditorView::clearErrorUnderline()
{
    // Without an underline of this view there is nothing to clear, which keeps ordinary typing
    // free of the Scintilla calls below.
    if (!m_underlinedRange)
        return;
    // Scintilla moves an indicator with the edits around it, so the whole text is cleared.
    m_textView->SendScintilla(Base::SCI_SETINDICATORCURRENT, errorIndicator);
    m_textView->SendScintilla(Base::SCI_INDICATORCLEARRANGE, 0, m_textView->SendScintilla(Base::SCI_GETLENGTH));
    m_underlinedRange.reset();
}

void SQLEditorView::applyErrorHighlight(const std::optional<SQLErrorHighlight> &highlight)
{
    clearErrorUnderline();
    if (!highlight)
        return;
    const UTF16Range range = highlight->tokenRange.value_or(highlight->statementRange);
    // A range that does not fit the present text is left unmarked; the previous underline is
    // already gone by then.
    if (range.lowerBound < 0 || range.upperBound > m_textView->utf16Length())
        return;
    // The fill takes a start and a length in bytes, so both ends are converted before subtracting.
    // In "é = x" the x is at UTF-16 offsets 4 to 5 but at bytes 5 to 6.
    const long start = m_textView->positionFromUTF16(range.lowerBound);
    const long end = m_textView->positionFromUTF16(range.upperBound);
    // The current indicator is kept by the document, which the highlighter also marks through
    // another editor, so it is chosen anew before a fill or a clear.
    m_textView->SendScintilla(Base::SCI_SETINDICATORCURRENT, errorIndicator);
    m_textView->SendScintilla(Base::SCI_INDICATORFILLRANGE, start, end - start);
    m_underlinedRange = range;
    m_textView->scrollRangeIntoView(range);
}

} // namespace pelidor
