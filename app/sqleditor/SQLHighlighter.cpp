#include "app/sqleditor/SQLHighlighter.h"

#include "app/base/WhenDone.h"
#include "app/kit/TextTone.h"
#include "app/sqleditor/SQLHighlightParser.h"

#include <QHash>

#include <algorithm>
#include <span>

namespace pelidor {

namespace {

using Base = QsciScintillaBase;

// Walks a text forwards, turning UTF-16 offsets into UTF-8 byte offsets (Scintilla's
// positions); going backwards starts again from the beginning.
class UTF8Walker
{
public:
    explicit UTF8Walker(const QString &text) : m_text(text) {}

    long bytes(qsizetype offset)
    {
        if (offset < m_offset) {
            m_offset = 0;
            m_bytes = 0;
        }
        while (m_offset < offset && m_offset < m_text.size()) {
            const char16_t unit = m_text[m_offset].unicode();
            if (unit < 0x80) {
                m_bytes += 1;
            } else if (unit < 0x800) {
                m_bytes += 2;
            } else if (QChar::isHighSurrogate(unit) && m_offset + 1 < m_text.size()
                       && QChar::isLowSurrogate(m_text[m_offset + 1].unicode())) {
                m_bytes += 4;
                ++m_offset;
            } else {
                m_bytes += 3;
            }
            ++m_offset;
        }
        return m_bytes;
    }

private:
    const QString &m_text;
    qsizetype m_offset = 0;
    long m_bytes = 0;
};

QColor rgb(int red, int green, int blue)
{
    return QColor(red, green, blue);
}

// The secondary text tone laid over the base colour: Scintilla draws
// text colours opaque.
QColor secondaryTextColor(const QPalette &palette)
{
    const QColor over = kit::toneColor(palette, kit::Tone::Secondary);
    const QColor base = palette.color(QPalette::Base);
    const double alpha = over.alphaF();
    const auto mix = [alpha](int top, int bottom) { return int(top * alpha + bottom * (1 - alpha) + 0.5); };
    return rgb(mix(over.red(), base.red()), mix(over.green(), base.green()), mix(over.blue(), base.blue()));
}

// A pass that has nothing to parse is over at once.
QCoro::Task<> nothingToDo()
{
    co_return;
}

} // namespace

std::unique_ptr<SQLHighlighter> SQLHighlighter::create(QsciScintilla *textView)
{
    return create(textView, SQLHighlightParser::create());
}

std::unique_ptr<SQLHighlighter> SQLHighlighter::create(QsciScintilla *textView,
                                                       std::unique_ptr<SQLHighlightParser> parser)
{
    if (!parser)
        return nullptr;
    return std::unique_ptr<SQLHighlighter>(new SQLHighlighter(textView, std::move(parser)));
}

SQLHighlighter::SQLHighlighter(QsciScintilla *textView, std::unique_ptr<SQLHighlightParser> parser)
    : m_textView(textView)
    , m_parser(std::move(parser))
{
    styleIndicator(textView);
    m_debounce.setSingleShot(true);
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, &SQLHighlighter::highlightNow);
    connect(textView, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length, int, int, int, int, int, int) {
                noteEdit(position, type, length);
            });
}

SQLHighlighter::~SQLHighlighter() = default;

void SQLHighlighter::styleIndicator(QsciScintillaBase *textView)
{
    textView->SendScintilla(Base::SCI_INDICSETSTYLE, indicator, Base::INDIC_TEXTFORE);
    textView->SendScintilla(Base::SCI_INDICSETFLAGS, indicator, Base::SC_INDICFLAG_VALUEBEFORE);
}

void SQLHighlighter::invalidate()
{
    ++m_requests;
    m_debounce.start();
}

QCoro::Task<> SQLHighlighter::highlightNow()
{
    const QString text = m_textView ? m_textView->text() : QString();
    if (text.isEmpty())
        return nothingToDo();
    // Above the cap nothing stays coloured, colours of a shorter text included.
    if (text.size() > sizeCap) {
        clearColours();
        return nothingToDo();
    }
    // A newer request, or another text view, makes the parse stale.
    return whenDone(this, m_parser->highlights(text),
                    [text, request = m_requests, textView = m_textView](SQLHighlighter &highlighter,
                                                                        const QList<SQLHighlightSpan> &spans) {
                        if (highlighter.m_requests != request || highlighter.m_textView != textView || !textView)
                            return;
                        highlighter.apply(text, spans);
                        Q_EMIT highlighter.highlightsApplied();
                    });
}

void SQLHighlighter::apply(const QString &text, const QList<SQLHighlightSpan> &spans)
{
    lay(runsOf(text, spans));
}

std::vector<SQLHighlighter::Run> SQLHighlighter::runsOf(const QString &text, const QList<SQLHighlightSpan> &spans) const
{
    // The colour of each UTF-16 unit, a later span over an earlier one; 0 for none.
    const QPalette palette = m_textView->palette();
    std::vector<long> values(size_t(text.size()), 0);
    QHash<QString, long> valueOfName;
    for (const SQLHighlightSpan &span : spans) {
        if (span.range.upperBound > text.size() || span.range.isEmpty())
            continue;
        auto found = valueOfName.constFind(span.name);
        if (found == valueOfName.cend()) {
            const std::optional<QColor> color = colorFor(span.name, palette);
            // Scintilla reads an indicator value as a colour in BGR order.
            const long value = color ? long(color->red() | (color->green() << 8) | (color->blue() << 16))
                                           | Base::SC_INDICVALUEBIT
                                     : 0;
            found = valueOfName.insert(span.name, value);
        }
        if (*found != 0)
            std::fill(values.begin() + span.range.lowerBound, values.begin() + span.range.upperBound, *found);
    }

    std::vector<Run> runs;
    UTF8Walker walker(text);
    for (qsizetype at = 0; at < text.size();) {
        const long value = values[size_t(at)];
        qsizetype end = at + 1;
        while (end < text.size() && values[size_t(end)] == value)
            ++end;
        if (value != 0)
            runs.push_back({walker.bytes(at), walker.bytes(end), value});
        at = end;
    }
    return runs;
}

void SQLHighlighter::lay(std::vector<Run> runs)
{
    const long length = m_textView->SendScintilla(Base::SCI_GETLENGTH);
    const long delta = length - m_laidLength;
    // Without edits only the runs that differ bound the stretch to rewrite.
    const bool edited = m_editedStart <= m_editedEnd;
    const long editedStart = edited ? m_editedStart : length;
    const long editedEnd = edited ? m_editedEnd : 0;

    // Runs before the edits that are still the same stay; so do those after them, shifted by
    // the change in length. The stretch in between is cleared and laid again.
    size_t first = 0;
    while (first < m_laid.size() && first < runs.size() && m_laid[first] == runs[first]
           && m_laid[first].end <= editedStart)
        ++first;
    size_t laidLast = m_laid.size();
    size_t newLast = runs.size();
    while (laidLast > first && newLast > first) {
        const Run &laid = m_laid[laidLast - 1];
        const Run &now = runs[newLast - 1];
        if (laid.start + delta < editedEnd || laid.start + delta != now.start || laid.end + delta != now.end
            || laid.value != now.value)
            break;
        --laidLast;
        --newLast;
    }
    long from = editedStart;
    long to = editedEnd;
    if (first < m_laid.size())
        from = std::min(from, m_laid[first].start);
    if (first < runs.size())
        from = std::min(from, runs[first].start);
    if (laidLast > first)
        to = std::max(to, m_laid[laidLast - 1].end + delta);
    if (newLast > first)
        to = std::max(to, runs[newLast - 1].end);
    from = std::max(from, 0L);
    to = std::min(to, length);

    if (from < to)
        rewrite(from, to, std::span(runs).subspan(first, newLast - first));
    m_laid = std::move(runs);
    m_laidLength = length;
    m_editedStart = 0;
    m_editedEnd = -1;
}

void SQLHighlighter::clearColours()
{
    const long length = m_textView->SendScintilla(Base::SCI_GETLENGTH);
    rewrite(0, length, {});
    m_laid.clear();
    m_laidLength = length;
    m_editedStart = 0;
    m_editedEnd = -1;
}

void SQLHighlighter::rewrite(long from, long to, std::span<const Run> runs)
{
    m_textView->SendScintilla(Base::SCI_SETINDICATORCURRENT, indicator);
    // Each fill would otherwise be reported to the widget as a modification (a signal per run);
    // colours are no edit, and the view repaints the filled ranges either way.
    const long eventMask = m_textView->SendScintilla(Base::SCI_GETMODEVENTMASK);
    m_textView->SendScintilla(Base::SCI_SETMODEVENTMASK, eventMask & ~long(Base::SC_MOD_CHANGEINDICATOR));
    m_textView->SendScintilla(Base::SCI_INDICATORCLEARRANGE, from, to - from);
    long currentValue = -1;
    for (const Run &run : runs) {
        if (run.value != currentValue) {
            m_textView->SendScintilla(Base::SCI_SETINDICATORVALUE, run.value);
            currentValue = run.value;
        }
        m_textView->SendScintilla(Base::SCI_INDICATORFILLRANGE, run.start, run.end - run.start);
    }
    m_textView->SendScintilla(Base::SCI_SETMODEVENTMASK, eventMask);
}

void SQLHighlighter::noteEdit(int position, int modificationType, int length)
{
    const long at = position;
    const bool edited = m_editedStart <= m_editedEnd;
    if (modificationType & Base::SC_MOD_INSERTTEXT) {
        // Positions from `at` on move forward; the inserted text joins the stretch.
        m_editedStart = edited ? std::min(m_editedStart, at) : at;
        m_editedEnd = std::max(edited && m_editedEnd > at ? m_editedEnd + length : m_editedEnd, at + length);
    } else if (modificationType & Base::SC_MOD_DELETETEXT) {
        // Positions past the removed text move back; the place of the removal joins the stretch.
        const auto moved = [at, length](long offset) { return offset <= at ? offset : std::max(at, offset - length); };
        m_editedStart = edited ? std::min(moved(m_editedStart), at) : at;
        m_editedEnd = edited ? std::max(moved(m_editedEnd), at) : at;
    }
}

std::optional<QColor> SQLHighlighter::colorFor(QStringView captureName, const QPalette &palette)
{
    QStringView key;
    for (const QStringView component : captureName.tokenize(u'.', Qt::SkipEmptyParts)) {
        key = component;
        break;
    }
    if (key == u"keyword")
        return rgb(175, 82, 222); // purple
    if (key == u"string")
        return rgb(255, 59, 48); // red
    if (key == u"number" || key == u"constant")
        return rgb(0, 122, 255); // blue
    if (key == u"comment")
        return rgb(142, 142, 147); // gray
    if (key == u"type")
        return rgb(48, 176, 199); // teal
    if (key == u"function")
        return rgb(255, 149, 0); // orange
    if (key == u"attribute")
        return rgb(88, 86, 214); // indigo
    if (key == u"operator" || key == u"punctuation")
        return secondaryTextColor(palette);
    return std::nullopt;
}

} // namespace pelidor
