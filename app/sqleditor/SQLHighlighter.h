#pragma once

#include "app/sqleditor/SQLHighlightSpan.h"
#include "app/sqleditor/ScintillaIncludes.h"

#include <QCoroTask>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pelidor {

class SQLHighlightParser;

// Colours the SQL of one Scintilla document, through an editor over it: a request waits until
// no further one came for 0.15 s, then the text is parsed on the parser's thread and its spans
// are laid over the text as a text colour indicator, which changes the drawing only, never the
// text or the undo history. A pass that a newer request overtook while it parsed is dropped.
// Texts longer than `sizeCap` UTF-16 units stay uncoloured.
//
// The colours laid last are kept as runs, and the edits since are followed as one stretch of the
// text: a pass rewrites only the stretch from the first run that differs to the last one, so a
// keystroke in a long script costs a few Scintilla calls instead of one per token.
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
    static std::unique_ptr<SQLHighlighter> create(QsciScintilla *textView);
    static std::unique_ptr<SQLHighlighter> create(QsciScintilla *textView, std::unique_ptr<SQLHighlightParser> parser);
    ~SQLHighlighter() override;

    // The colours lie in the document, how an indicator is drawn is each editor's: every editor
    // that shows the document draws the colours once this has been called on it.
    static void styleIndicator(QsciScintillaBase *textView);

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
    // Text in one colour, in Scintilla's byte positions; `value` is the indicator value.
    struct Run {
        long start = 0;
        long end = 0;
        long value = 0;
        bool operator==(const Run &) const = default;
    };

    SQLHighlighter(QsciScintilla *textView, std::unique_ptr<SQLHighlightParser> parser);
    void apply(const QString &text, const QList<SQLHighlightSpan> &spans);
    std::vector<Run> runsOf(const QString &text, const QList<SQLHighlightSpan> &spans) const;
    void lay(std::vector<Run> runs);
    // Clears [from, to) of the colours and lays `runs`, which lie inside it.
    void rewrite(long from, long to, std::span<const Run> runs);
    void clearColours();
    void noteEdit(int position, int modificationType, int length);

    QPointer<QsciScintilla> m_textView;
    std::unique_ptr<SQLHighlightParser> m_parser;
    QTimer m_debounce;
    // Raised by every request: a pass applies its spans only while it is unchanged.
    quint64 m_requests = 0;
    // The colours on the text as last laid, the document's length then, and the stretch
    // [m_editedStart, m_editedEnd) of the current text that holds every edit since (empty while
    // m_editedStart > m_editedEnd). Outside it the runs still hold, shifted past it.
    std::vector<Run> m_laid;
    long m_laidLength = 0;
    long m_editedStart = 0;
    long m_editedEnd = -1;
};

} // namespace pelidor
