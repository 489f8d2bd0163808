/*
 * Wraps the tree-sitter C functions for the SQL grammar, so that parsers, trees and queries come
 * back in owning handles. Parsers and queries are both built on language(), and parse() needs a
 * parser that already has its language set.
 */
#include "core/sql/SQLGrammar.h"

#include <QFile>

namespace pelidor::SQLGrammar {

const TSLanguage *language()
{
    return tree_sitter_sql();
}

QByteArray highlightsQuerySource()
{
    QFile file(QStringLiteral(":/pelidor_PelidorCore.bundle/queries/highlights.scm"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TSParserPtr makeParser()
{
    TSParserPtr parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), language()))
        return nullptr;
    return parser;
}

TSTreePtr parse(TSParser *parser, const QString &text)
{
    // The runtime reads UTF-16 in host byte order, which is what QString stores.
    const auto byteLength = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    // The null argument stands for the old tree: every call parses the whole text afresh.
    return TSTreePtr(ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.utf16()),
                                                     byteLength, TSInputEncodingUTF16));
}

TSQueryPtr compileQuery(const QByteArray &source, QueryError *error)
{
    QueryError found;
    TSQueryPtr query(ts_query_new(language(), source.constData(), static_cast<uint32_t>(source.size()),
                                  &found.byteOffset, &found.type));
    // A successful compile also writes to error, clearing whatever an earlier failure left there.
    if (error)
        *error = query ? QueryError{} : found;
    return query;
}

} // namespace pelidor::SQLGrammar
