#pragma once

#include "core/models/DatabaseObject.h"
#include "core/sql/SQLCompletionEngine.h"

#include <QList>
#include <QString>

#include <memory>

namespace pelidor {

// The catalog objects the completion engine proposes, prepared once so that a keystroke costs
// one pass of prefix tests: every object's candidate and lower-cased name, in completion order
// (names compared with a localized, case-insensitive collation; objects whose names compare
// equal keep the order they were given in, so a table "t" in two schemas stays in catalog
// order).
//
// Building sorts the objects (tens of milliseconds for 20,000 of them): do it once per loaded
// catalog, on any thread. The value is immutable and shares its data, so copies are cheap and
// may cross threads.
class SQLCompletionCatalog
{
public:
    struct Entry {
        QString lowercasedName;
        SQLCompletionEngine::Candidate candidate;
    };

    SQLCompletionCatalog();
    // The objects of every schema that completion should offer (tables, views, materialized
    // views, sequences, functions), in catalog order.
    explicit SQLCompletionCatalog(const QList<DatabaseObject> &objects);

    // In completion order.
    const QList<Entry> &entries() const { return *m_entries; }

private:
    std::shared_ptr<const QList<Entry>> m_entries;
};

} // namespace pelidor
