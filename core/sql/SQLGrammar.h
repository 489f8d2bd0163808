#pragma once

#include <QByteArray>
#include <QString>

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>

// The SQL grammar, compiled from its generated parser into the static library tree_sitter_sql.
extern "C" const TSLanguage *tree_sitter_sql(void);

namespace pelidor {

// Owners for the tree-sitter runtime's handles, each released with its own delete function.
template <auto Delete>
struct TSHandleDeleter {
    template <typename T>
    void operator()(T *handle) const noexcept
    {
        Delete(handle);
    }
};

using TSParserPtr = std::unique_ptr<TSParser, TSHandleDeleter<ts_parser_delete>>;
using TSTreePtr = std::unique_ptr<TSTree, TSHandleDeleter<ts_tree_delete>>;
using TSQueryPtr = std::unique_ptr<TSQuery, TSHandleDeleter<ts_query_delete>>;
using TSQueryCursorPtr = std::unique_ptr<TSQueryCursor, TSHandleDeleter<ts_query_cursor_delete>>;

namespace SQLGrammar {

const TSLanguage *language();

// The grammar's own highlights query, as shipped in the core bundle; empty when it is missing.
// The runtime compiles its #match?/#eq? predicates but does not evaluate them: callers must.
QByteArray highlightsQuerySource();

// A parser set to the SQL grammar, or null when the runtime refuses the grammar's ABI version.
TSParserPtr makeParser();

// Parses the text as UTF-16, so every byte offset in the tree is twice a QString index.
// Null only when the parser has no language or was cancelled.
TSTreePtr parse(TSParser *parser, const QString &text);

struct QueryError {
    TSQueryError type = TSQueryErrorNone;
    uint32_t byteOffset = 0;
};

// Compiles a query against the SQL grammar; null on a syntax or structure error, which is
// described in `error` when given.
TSQueryPtr compileQuery(const QByteArray &source, QueryError *error = nullptr);

} // namespace SQLGrammar

} // namespace pelidor
