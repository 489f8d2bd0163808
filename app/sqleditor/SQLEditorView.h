#pragma once

#include "app/sqleditor/SQLCompletionItem.h"
#include "core/models/FormatterOptions.h"
#include "core/sql/UTF16Range.h"
#include "core/workspace/SQLErrorHighlight.h"

#include <QCoroTask>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace pelidor {

struct AppPreferences;
class PreferencesStore;
class SQLEditorDocument;
class SQLEditorProxy;
class SQLEditorStore;
class SQLFormatterService;
class SQLHighlighter;
class SQLTextView;
class WorkspaceCompletionCatalog;

// The text surface of a SQL tab, bound to the tab's store:
// - it shows the store's SQLEditorDocument, the one text every editor of the tab shows (one per
//   window), which takes the user's edits to the store (`syncText`) and the text the program
//   puts into the store (`setText`, a new text generation) into the editors; the main selection
//   goes to the store as the selected range;
// - the text is coloured after each change (the document's SQLHighlighter);
// - completion opens 0.15 s after typing a word of two or more units, or on Ctrl+Space, with
//   keywords and the objects of the workspace's completion catalog;
// - the statement or token of the store's last error is underlined until the next edit;
// - beautify, comment toggle and statement selection, which the tab reaches through its
//   SQLEditorProxy.
// Font, completion switches and formatter options follow the preferences.
class SQLEditorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds completionDelay{150};
    static constexpr qsizetype completionLimit = 50;
    static constexpr qsizetype minimumCompletionWord = 2;
    // The Scintilla indicator of the error underline.
    static constexpr int errorIndicator = 9;

    // `completionCatalog` may be null (keywords only); the formatter is the application's shared
    // one except in tests.
    SQLEditorView(SQLEditorStore *store, SQLEditorProxy *proxy, PreferencesStore *preferences,
                  WorkspaceCompletionCatalog *completionCatalog, SQLFormatterService &formatter,
                  QWidget *parent = nullptr);
    ~SQLEditorView() override;

    // The named font at the chosen size; the system's monospaced font when the name is empty or
    // no installed family has it.
    static QFont editorFont(const AppPreferences &preferences);

    SQLTextView *textView() const { return m_textView; }
    // The document's; null when colouring could not be set up.
    SQLHighlighter *highlighter() const;
    const std::optional<UTF16Range> &underlinedRange() const { return m_underlinedRange; }
    bool isCompletionScheduled() const { return m_completionDebounce.isActive(); }

    // Formats the selection, or the whole text without one, off the GUI thread; the result is
    // dropped when the text changed meanwhile, a failure is added to the store's messages.
    void beautify();
    // Comments the lines the selection touches, or uncomments them.
    void toggleComment();
    // Selects the range, scrolls to it and takes the focus; nothing for a range past the text.
    void selectStatement(UTF16Range range);

    // Underlines the highlight's token, or its statement without one, after removing the last
    // underline; none only removes.
    void applyErrorHighlight(const std::optional<SQLErrorHighlight> &highlight);
    void clearErrorUnderline();

    // What the completion popup offers at the caret now (none while completion is off).
    QList<SQLCompletionItem> completionItems() const;

Q_SIGNALS:
    // A beautify ended: applied, dropped or failed.
    void beautifyFinished();

private:
    void applyPreferences();
    void storeHighlightChanged();
    void didChangeText();
    // After a key, a click or a selection change of the program: the store learns the main
    // selection, and an edit since the last call decides about completion.
    void caretMoved();
    void scheduleCompletion();
    void openScheduledCompletion();
    void insertCompletion(const SQLCompletionItem &item);

    QPointer<SQLEditorStore> m_store;
    QPointer<PreferencesStore> m_preferences;
    QPointer<WorkspaceCompletionCatalog> m_completionCatalog;
    SQLFormatterService *m_formatter;
    std::shared_ptr<SQLEditorDocument> m_document;
    SQLTextView *m_textView;
    qint64 m_lastErrorGeneration = 0;
    bool m_isInsertingCompletion = false;
    bool m_completionCheckPending = false;
    bool m_autocompleteEnabled = true;
    bool m_autocompleteWhileTyping = true;
    FormatterOptions m_formatterOptions;
    QFont m_font;
    std::optional<UTF16Range> m_underlinedRange;
    QTimer m_completionDebounce;
};

} // namespace pelidor
