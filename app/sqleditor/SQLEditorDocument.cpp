#include "app/sqleditor/SQLEditorDocument.h"

#include "app/sqleditor/SQLHighlighter.h"
#include "core/workspace/SQLEditorStore.h"

#include <vector>

namespace pelidor {

namespace {

// The documents editors hold now, a few at most (one per SQL tab shown in some window).
std::vector<std::weak_ptr<SQLEditorDocument>> &heldDocuments()
{
    static std::vector<std::weak_ptr<SQLEditorDocument>> documents;
    return documents;
}

} // namespace

std::shared_ptr<SQLEditorDocument> SQLEditorDocument::of(SQLEditorStore *store)
{
    std::vector<std::weak_ptr<SQLEditorDocument>> &documents = heldDocuments();
    std::erase_if(documents, [](const std::weak_ptr<SQLEditorDocument> &held) { return held.expired(); });
    for (const std::weak_ptr<SQLEditorDocument> &held : documents) {
        // A document whose store is gone is no other store's, whatever its address.
        if (std::shared_ptr<SQLEditorDocument> document = held.lock(); document->m_store == store)
            return document;
    }
    std::shared_ptr<SQLEditorDocument> document(new SQLEditorDocument(store));
    documents.push_back(document);
    return document;
}

SQLEditorDocument::SQLEditorDocument(SQLEditorStore *store)
    : m_store(store)
    , m_editor(std::make_unique<QsciScintilla>())
{
    m_editor->setUtf8(true);
    // The store's text at the start has no undo history (setText empties it).
    m_editor->setText(store->text());
    m_lastTextGeneration = store->textGeneration();
    m_highlighter = SQLHighlighter::create(m_editor.get());
    if (m_highlighter)
        m_highlighter->invalidate();
    connect(m_editor.get(), &QsciScintilla::textChanged, this, &SQLEditorDocument::didChangeText);
    connect(store, &SQLEditorStore::textGenerationChanged, this, &SQLEditorDocument::reloadText);
}

SQLEditorDocument::~SQLEditorDocument() = default;

void SQLEditorDocument::reloadText()
{
    if (!m_store || m_store->textGeneration() == m_lastTextGeneration)
        return;
    m_lastTextGeneration = m_store->textGeneration();
    m_isReplacingText = true;
    m_editor->setText(m_store->text());
    m_isReplacingText = false;
    if (m_highlighter)
        m_highlighter->invalidate();
}

void SQLEditorDocument::didChangeText()
{
    if (m_isReplacingText)
        return;
    if (m_store)
        m_store->syncText(m_editor->text());
    if (m_highlighter)
        m_highlighter->invalidate();
}

} // namespace pelidor
