#pragma once

#include "app/sqleditor/ScintillaIncludes.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace pelidor {

class SQLEditorStore;
class SQLHighlighter;

// The one text of a SQL tab while editors show it: every editor over the store (one per window
// that shows the tab) displays this Scintilla document, so all of them show the same text, undo
// history, colours and error underline, while carets, selections and scrolling stay each
// editor's own. The document is worked on through an editor of its own that is never shown, so
// that it does not depend on which of the windows stay open:
// - the program's text (`setText` on the store, a new text generation) replaces it once;
// - each edit, made in whichever editor, goes to the store once (`syncText`);
// - one highlighter colours it.
// The editors hold it; it goes with the last of them, and the next editor starts over from the
// store's text with an empty undo history.
class SQLEditorDocument : public QObject
{
    Q_OBJECT
public:
    // The document the store's editors show; a new one over the store's text when none does.
    // GUI thread only.
    static std::shared_ptr<SQLEditorDocument> of(SQLEditorStore *store);
    ~SQLEditorDocument() override;

    QsciDocument document() const { return m_editor->document(); }
    // Null when colouring could not be set up.
    SQLHighlighter *highlighter() const { return m_highlighter.get(); }
    // While the program's text replaces the document's: the changes the editors see meanwhile
    // are no edits of the user.
    bool isReplacingText() const { return m_isReplacingText; }

private:
    explicit SQLEditorDocument(SQLEditorStore *store);
    void reloadText();
    void didChangeText();

    QPointer<SQLEditorStore> m_store;
    std::unique_ptr<QsciScintilla> m_editor;
    std::unique_ptr<SQLHighlighter> m_highlighter;
    qint64 m_lastTextGeneration = 0;
    bool m_isReplacingText = false;
};

} // namespace pelidor
