#pragma once

#include "core/sql/UTF16Range.h"

#include <QPointer>

namespace pelidor {

class SQLEditorView;

// The SQL tab's handle on the editor it shows: the editor commands go through it, and do
// nothing while no editor is shown (the editor sets itself here and the reference empties when
// it goes away).
class SQLEditorProxy
{
public:
    SQLEditorView *editor() const { return m_editor; }
    void setEditor(SQLEditorView *editor) { m_editor = editor; }

    void beautify() const;
    void toggleComment() const;
    // A half-open range of UTF-16 offsets.
    void selectStatement(UTF16Range range) const;

private:
    QPointer<SQLEditorView> m_editor;
};

} // namespace pelidor
