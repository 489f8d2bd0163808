/*
 * Runs a tree-sitter query over a parsed SQL text and returns the surviving captures as named
 * ranges. The parser and the compiled query are made once in create; highlights passes them with
 * the text to the actor thread, where highlightsOf parses, walks the captures in order and drops
 * the matches whose text predicates fail. Tree-sitter's byte offsets are halved wherever they are
 * read, because a UTF-16 unit takes two bytes.
 */
#include "app/sqleditor/SQLHighlightParser.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>
#include <variant>
#include <vector>

namespace pelidor {

namespace {

// One text predicate of a query pattern.
struct Predicate {
    enum class Kind { Equal, Match };
    Kind kind = Kind::Equal;
    bool negated = false;
    // The query-wide capture id, compared with TSQueryCapture::index; it is not a position within
    // the match.
    uint32_t capture = 0;
    // The other capture or the literal text (#eq?), or the expression (#match?).
    std::variant<uint32_t, QString, QRegularExpression> operand;
};

QString stringValue(const TSQuery *query, uint32_t id)
{
    uint32_t length = 0;
    const char *value = ts_query_string_value_for_id(query, id, &length);
    return QString::fromUtf8(value, qsizetype(length));
}

// The text predicates of each pattern; other predicates (none in the shipped query) are ignored.
std::vector<std::vector<Predicate>> predicatesOf(const TSQuery *query)
{
    std::vector<std::vector<Predicate>> result(ts_query_pattern_count(query));
    for (uint32_t pattern = 0; pattern < result.size(); ++pattern) {
        uint32_t count = 0;
        const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(query, pattern, &count);
        uint32_t first = 0;
        // The steps of a pattern form one flat list in which a Done step closes each predicate.
        // For (#eq? @a "x") they are string, capture, string, Done: at i = 3 the size is 3, and
        // the next predicate begins at 4.
        for (uint32_t i = 0; i < count; ++i) {
            if (steps[i].type != TSQueryPredicateStepTypeDone)
                continue;
            const uint32_t size = i - first;
            const TSQueryPredicateStep *step = steps + first;
            first = i + 1;
            // A predicate skipped here adds no check, so its pattern matches as if it had none.
            if (size != 3 || step[0].type != TSQueryPredicateStepTypeString
                || step[1].type != TSQueryPredicateStepTypeCapture)
                continue;
            const QString op = stringValue(query, step[0].value_id);
            Predicate predicate;
            predicate.capture = step[1].value_id;
            predicate.negated = op.startsWith(QLatin1String("not-"));
            // Drops the four characters of the prefix: "not-eq?" becomes "eq?" with `negated` set.
            const QString bare = predicate.negated ? op.mid(4) : op;
            if (bare == QLatin1String("eq?")) {
                predicate.kind = Predicate::Kind::Equal;
                if (step[2].type == TSQueryPredicateStepTypeCapture)
                    predicate.operand = step[2].value_id;
                else
                    predicate.operand = stringValue(query, step[2].value_id);
            } else if (bare == QLatin1String("match?") && step[2].type == TSQueryPredicateStepTypeString) {
                predicate.kind = Predicate::Kind::Match;
                predicate.operand = QRegularExpression(stringValue(query, step[2].value_id));
            } else {
                continue;
            }
            result[pattern].push_back(std::move(predicate));
        }
    }
    return result;
}

// Gives the first node captured under this id, as a view into `text`, which must outlive the
// result. A match need not contain every capture of its pattern, hence the empty case.
std::optional<QStringView> captureText(const TSQueryMatch &match, uint32_t capture, const QString &text)
{
    for (uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index != capture)
            continue;
        const TSNode node = match.captures[i].node;
        // Bytes 14 to 20, for example, are the units 7 to 10.
        const qsizetype start = ts_node_start_byte(node) / 2;
        const qsizetype end = ts_node_end_byte(node) / 2;
        return QStringView(text).mid(start, end - start);
    }
    return std::nullopt;
}

// A predicate whose own capture is absent fails, negated or not, because it returns before the
// negation. An absent second capture counts as unequal instead, so the negated form then holds.
bool holds(const Predicate &predicate, const TSQueryMatch &match, const QString &text)
{
    const std::optional<QStringView> subject = captureText(match, predicate.capture, text);
    if (!subject)
        return false;
    bool result = false;
    // The type held by the variant picks the comparison; `kind` is not consulted.
    if (const auto *other = std::get_if<uint32_t>(&predicate.operand)) {
        const std::optional<QStringView> otherText = captureText(match, *other, text);
        result = otherText && *subject == *otherText;
    } else if (const auto *literal = std::get_if<QString>(&predicate.operand)) {
        result = *subject == *literal;
    } else {
        // Finds a match anywhere in the captured text, so an expression meant for the whole of it
        // needs its own anchors.
        result = std::get<QRegularExpression>(predicate.operand).match(*subject).hasMatch();
    }
    return result != predicate.negated;
}

} // namespace

std::unique_ptr<SQLHighlightParser> SQLHighlightParser::create(const QByteArray &querySource)
{
    auto engine = std::make_shared<Engine>();
    engine->parser = SQLGrammar::makeParser();
    if (!engine->parser || querySource.isEmpty())
        return nullptr;
    engine->query = SQLGrammar::compileQuery(querySource);
    if (!engine->query)
        return nullptr;
    // Uses new because the constructor is private and out of reach for make_unique.
    return std::unique_ptr<SQLHighlightParser>(new SQLHighlightParser(std::move(engine)));
}

SQLHighlightParser::SQLHighlightParser(std::shared_ptr<Engine> engine)
    : m_engine(std::move(engine))
    , m_actor(std::make_unique<ActorThread>(QStringLiteral("SQL colouring")))
{}

SQLHighlightParser::~SQLHighlightParser()
{
    ActorThread::retire(std::move(m_actor));
}

QCoro::Task<QList<SQLHighlightSpan>> SQLHighlightParser::highlights(QString text) const
{
    // The task shares ownership of the engine, so the parser and query stay alive for a running
    // parse even after this object is destroyed.
    return m_actor->call([engine = m_engine, text = std::move(text)] {
        return highlightsOf(engine->parser.get(), engine->query.get(), text);
    });
}

QList<SQLHighlightSpan> SQLHighlightParser::highlightsOf(TSParser *parser, const TSQuery *query, const QString &text)
{
    const TSTreePtr tree = SQLGrammar::parse(parser, text);
    if (!tree)
        return {};
    const TSNode root = ts_tree_root_node(tree.get());
    if (ts_node_is_null(root))
        return {};

    // Computed per call: a query's predicates are few, and this keeps the function pure.
    const std::vector<std::vector<Predicate>> predicates = predicatesOf(query);
    // Filled in id order, so that a capture's index finds its name directly.
    QList<QString> captureNames;
    for (uint32_t i = 0; i < ts_query_capture_count(query); ++i) {
        uint32_t length = 0;
        const char *name = ts_query_capture_name_for_id(query, i, &length);
        captureNames.append(QString::fromUtf8(name, qsizetype(length)));
    }

    const TSQueryCursorPtr cursor(ts_query_cursor_new());
    ts_query_cursor_exec(cursor.get(), query, root);
    QList<SQLHighlightSpan> spans;
    TSQueryMatch match;
    uint32_t captureIndex = 0;
    // A match with several captures comes up once for each of them, with captureIndex telling
    // which one is meant.
    while (ts_query_cursor_next_capture(cursor.get(), &match, &captureIndex)) {
        const std::vector<Predicate> &checks = predicates[match.pattern_index];
        const bool passes = std::all_of(checks.begin(), checks.end(),
                                        [&](const Predicate &predicate) { return holds(predicate, match, text); });
        if (!passes) {
            // Keeps the other captures of the failed match from coming up and being tested again.
            ts_query_cursor_remove_match(cursor.get(), match.id);
            continue;
        }
        const TSQueryCapture &capture = match.captures[captureIndex];
        const QString &name = captureNames[capture.index];
        if (name.isEmpty())
            continue;
        const qsizetype start = ts_node_start_byte(capture.node) / 2;
        const qsizetype end = ts_node_end_byte(capture.node) / 2;
        // Spans may overlap and must keep this order: SQLHighlighter::runsOf paints a later one
        // over an earlier one.
        spans.append({{start, end}, name});
    }
    return spans;
}

} // namespace pelidor
