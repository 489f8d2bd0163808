#pragma once

#include <QList>
#include <QPlainTextEdit>

namespace pelidor {

// A read-only view of a text of any shape. A line longer than `pieceLength` is shown as several
// lines, so the view lays out only the pieces on screen: one huge line would be laid out whole,
// on the GUI thread, before anything is drawn. A selection is copied as it stands in the text,
// without the breaks the view added.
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
    QList<qsizetype> m_pieceStarts; // where each line of the document starts in the text
};

} // namespace pelidor
