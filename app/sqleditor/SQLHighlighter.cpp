#include "app/sqleditor/SQLHighlighter.h"

#include "app/sqleditor/SQLHighlightParser.h"
#include "app/sqleditor/SQLTextView.h"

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

// The palette's secondary (placeholder) text colour laid over the base colour: Scintilla draws
// text colours opaque.
QColor secondaryTextColor(const QPalette &palette)
{
    const QColor over = palette.color(QPalette::PlaceholderText);
    const QColor base = palette.color(QPalette::Base);
    const double alpha = over.alphaF();
    const auto mix = [alpha](int top, int bottom) { return int(top * alpha + bottom * (1 - alpha) + 0.5); };
    return rgb(mix(over.red(), base.red()), mix(over.green(), base.green()), mix(over.blue(), base.blue()));
}

} // namespace

std::unique_ptr<SQLHighlighter> SQLHighlighter::create(SQLTextView *textView)
{
    return create(textView, SQLHighlightParser::create());
}

std::unique_ptr<SQLHighlighter> SQLHighlighter::create(SQLTextView *textView, std::unique_ptr<SQLHighlightParser> parser)
{
    if (!parser)
        return nullptr;
    return std::unique_ptr<SQLHighlighter>(new SQLHighlighter(textView, std::move(parser)));
}

SQLHighlighter::SQLHighlighter(SQLTextView *textView, std::unique_ptr<SQLHighlightParser> parser)
    : m_textView(textView)
    , m_parser(std::move(parser))
{
    textView->SendScintilla(Base::SCI_INDICSETSTYLE, indicator, Base::INDIC_TEXTFORE);
    textView->SendScintilla(Base::SCI_INDICSETFLAGS, indicator, Base::SC_INDICFLAG_VALUEBEFORE);
    m_debounce.setSingleShot(true);
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, [this] { runPass(QPointer(this)); });
}

SQLHighlighter::~SQLHighlighter() = default;

void SQLHighlighter::invalidate()
{
    ++m_requests;
    m_debounce.start();
}

QCoro::Task<> SQLHighlighter::highlightNow()
{
    return runPass(QPointer(this));
}

QCoro::Task<> SQLHighlighter::runPass(QPointer<SQLHighlighter> self)
{
    if (!self || !self->m_textView)
        co_return;
    const QPointer<SQLTextView> textView = self->m_textView;
    const QString text = textView->text();
    if (text.isEmpty())
        co_return;
    // Above the cap nothing stays coloured, colours of a shorter text included.
    textView->SendScintilla(Base::SCI_SETINDICATORCURRENT, indicator);
    textView->SendScintilla(Base::SCI_INDICATORCLEARRANGE, 0, textView->SendScintilla(Base::SCI_GETLENGTH));
    if (text.size() > sizeCap)
        co_return;

    const quint64 request = self->m_requests;
    const QList<SQLHighlightSpan> spans = co_await self->m_parser->highlights(text);
    if (!self || self->m_requests != request || self->m_textView != textView || !textView)
        co_return;
    self->apply(text, spans);
    Q_EMIT self->highlightsApplied();
}

void SQLHighlighter::apply(const QString &text, const QList<SQLHighlightSpan> &spans)
{
    const QPalette palette = m_textView->palette();
    UTF8Walker walker(text);
    m_textView->SendScintilla(Base::SCI_SETINDICATORCURRENT, indicator);
    // Each fill would otherwise be reported to the widget as a modification (a signal per span);
    // colours are no edit, and the view repaints the filled ranges either way.
    const long eventMask = m_textView->SendScintilla(Base::SCI_GETMODEVENTMASK);
    m_textView->SendScintilla(Base::SCI_SETMODEVENTMASK, eventMask & ~long(Base::SC_MOD_CHANGEINDICATOR));
    long currentValue = -1;
    for (const SQLHighlightSpan &span : spans) {
        const std::optional<QColor> color = colorFor(span.name, palette);
        if (!color || span.range.upperBound > text.size() || span.range.isEmpty())
            continue;
        // Scintilla reads an indicator value as a colour in BGR order.
        const long value = long(color->red() | (color->green() << 8) | (color->blue() << 16)) | Base::SC_INDICVALUEBIT;
        if (value != currentValue) {
            m_textView->SendScintilla(Base::SCI_SETINDICATORVALUE, value);
            currentValue = value;
        }
        const long start = walker.bytes(span.range.lowerBound);
        const long end = walker.bytes(span.range.upperBound);
        m_textView->SendScintilla(Base::SCI_INDICATORFILLRANGE, start, end - start);
    }
    m_textView->SendScintilla(Base::SCI_SETMODEVENTMASK, eventMask);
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
