/*
 * Forwards each command to the editor after testing the QPointer, which reads null once that
 * widget has been destroyed.
 */
#include "app/sqleditor/SQLEditorProxy.h"

#include "app/sqleditor/SQLEditorView.h"

namespace pelidor {

void SQLEditorProxy::beautify() const
{
    if (m_editor)
        m_editor->beautify();
}

void SQLEditorProxy::toggleComment() const
{
    if (m_editor)
        m_editor->toggleComment();
}

void SQLEditorProxy::selectStatement(UTF16Range range) const
{
    if (m_editor)
        m_editor->selectStatement(range);
}

} // namespace pelidor
