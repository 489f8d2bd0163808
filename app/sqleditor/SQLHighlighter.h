#pragma once

#include "app/sqleditor/SQLHighlightSpan.h"

#include <QCoroTask>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace pelidor {

class SQLHighlightParser;
class SQLTextView;

// Colours the SQL of one editor: a request waits until no further one came for 0.15 s, then
// the text is parsed on the parser's thread and its spans are laid over the text as a text
// colour indicator, which changes the drawing only, never the text or the undo history. A pass
// that a newer request overtook while it parsed is dropped. Texts longer than `sizeCap` UTF-16
// units stay uncoloured.
class SQLHighlighter : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype sizeCap = 0x20000;
    static constexpr std::chrono::milliseconds debounce{150};
    // The Scintilla indicator that carries the colours; its value is the colour.
    static constexpr int indicator = 8;

    // Null when the grammar or its highlights query cannot be set up; the editor then stays
    // uncoloured.
    static std::unique_ptr<SQLHighlighter> create(SQLTextView *textView);
    static std::unique_ptr<SQLHighlighter> create(SQLTextView *textView, std::unique_ptr<SQLHighlightParser> parser);
    ~SQLHighlighter() override;

    // Asks for a colouring pass after the delay; a request within the delay replaces it.
    void invalidate();
    // One colouring pass now.
    QCoro::Task<> highlightNow();

    // The colour of a capture by its first non-empty name component; none for names the table
    // does not colour. Operators and punctuation take the palette's secondary text colour.
    static std::optional<QColor> colorFor(QStringView captureName, const QPalette &palette);

Q_SIGNALS:
    // A pass laid its colours over the text (not emitted for passes that stopped or were dropped).
    void highlightsApplied();

private:
    SQLHighlighter(SQLTextView *textView, std::unique_ptr<SQLHighlightParser> parser);
    static QCoro::Task<> runPass(QPointer<SQLHighlighter> self);
    void apply(const QString &text, const QList<SQLHighlightSpan> &spans);

    QPointer<SQLTextView> m_textView;
    std::unique_ptr<SQLHighlightParser> m_parser;
    QTimer m_debounce;
    // Raised by every request: a pass applies its spans only while it is unchanged.
    quint64 m_requests = 0;
};

} // namespace pelidor
