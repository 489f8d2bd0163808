#pragma once

#include "app/sqleditor/SQLHighlightSpan.h"
#include "core/sql/SQLGrammar.h"
#include "core/util/ActorThread.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace pelidor {

// Turns a text into coloured spans with the SQL grammar and its highlights query, on a thread
// of its own, so the parses of one editor run one after another and never on the GUI thread.
// The query's #match? and #eq? predicates (and their #not- forms) are evaluated here, since
// the runtime does not.
class SQLHighlightParser
{
public:
    // Null when the grammar cannot be set or the query is missing or does not compile.
    static std::unique_ptr<SQLHighlightParser> create(
        const QByteArray &querySource = SQLGrammar::highlightsQuerySource());
    ~SQLHighlightParser(); // lets a running parse finish on its thread without waiting for it

    // Every capture of the query over the whole text, in the order the query cursor reports
    // them (by position; for one node, in the order of the query's patterns). Empty when the
    // text does not parse.
    QCoro::Task<QList<SQLHighlightSpan>> highlights(QString text) const;

    // The same on the calling thread, for a parser and query of the caller's.
    static QList<SQLHighlightSpan> highlightsOf(TSParser *parser, const TSQuery *query, const QString &text);

private:
    struct Engine {
        TSParserPtr parser;
        TSQueryPtr query;
    };

    explicit SQLHighlightParser(std::shared_ptr<Engine> engine);

    std::shared_ptr<Engine> m_engine;
    std::unique_ptr<ActorThread> m_actor;
};

} // namespace pelidor
