#pragma once

#include <QList>
#include <QPlainTextEdit>

namespace pelidor {

// A read-only view of a text of any shape, cheap to fill and to draw at any size. Its document
// has blocks of at most `pieceLength` characters, which it lays out only when on screen: a line
// longer than that is shown as several lines (one huge line would be laid out whole, on the GUI
// thread, before anything is drawn), and short lines share a block (a block per line costs as
// much to make as a long line). A selection is copied as it stands in the text, without the
// breaks the view added.
class InspectorTextView final : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr qsizetype pieceLength = 1000;

    explicit InspectorTextView(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    // The place in the text of a position in the document.
    qsizetype textPosition(int documentPosition) const;

    QString m_text;
    QList<qsizetype> m_pieceStarts; // where each block of the document starts in the text
};

} // namespace pelidor
