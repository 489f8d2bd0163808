/*
 * Builds the sorted, immutable entry list that completion scans. The constructor pairs each
 * object's lower-cased name with its candidate, sorts the pairs by candidate text, and then
 * freezes them behind a shared pointer, so copies of a catalog share one list.
 */
#include "core/sql/SQLCompletionCatalog.h"

#include <QCollator>

#include <algorithm>

namespace pelidor {

namespace {

using CandidateKind = SQLCompletionEngine::Candidate::Kind;

CandidateKind candidateKind(DatabaseObjectKind kind)
{
    switch (kind) {
    case DatabaseObjectKind::Table:
        return CandidateKind::Table;
    case DatabaseObjectKind::View:
    case DatabaseObjectKind::MaterializedView:
        return CandidateKind::View;
    case DatabaseObjectKind::Sequence:
        return CandidateKind::Sequence;
    case DatabaseObjectKind::Function:
        return CandidateKind::Function;
    }
    return CandidateKind::Table;
}

} // namespace

// Points at an empty list rather than null, because entries() dereferences without a check.
SQLCompletionCatalog::SQLCompletionCatalog() : m_entries(std::make_shared<const QList<Entry>>()) {}

SQLCompletionCatalog::SQLCompletionCatalog(const QList<DatabaseObject> &objects)
{
    QList<Entry> entries;
    entries.reserve(objects.size());
    for (const DatabaseObject &object : objects) {
        // The lower-cased name serves the prefix test only; the sort below compares the original
        // spelling.
        entries.append(Entry{object.name.toLower(), {object.name, object.schema, candidateKind(object.kind)}});
    }
    // Compared one pair at a time: Qt's collation sort keys ignore the case setting under the
    // C locale.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        return collator.compare(a.candidate.text, b.candidate.text) < 0;
    });
    m_entries = std::make_shared<const QList<Entry>>(std::move(entries));
}

} // namespace pelidor
