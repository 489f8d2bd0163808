#pragma once

#include "core/models/DatabaseObject.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

namespace pelidor {

class ConnectionWorkspace;
class Debouncer;

// The object browser's search, without widgets: the query as typed and the best matches of the
// visible schemas (the workspace's object search). A query is searched a pause after its last
// change, and only while the object list is on screen: the objects mode with a loaded catalog.
// A load that ends shows the list anew and so searches again.
class ObjectSearchModel final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds delay{150};
    static constexpr qsizetype resultLimit = 50;

    explicit ObjectSearchModel(ConnectionWorkspace *workspace, QObject *parent = nullptr);
    ~ObjectSearchModel() override;

    const QString &query() const { return m_query; }
    // An empty query empties the results at once; any other is searched after the pause, the
    // last results staying until then.
    void setQuery(const QString &query);
    // Another database: the query empties and the search starts afresh.
    void clear();
    const QList<DatabaseObject> &results() const { return m_results; }
    // Whether the browser shows its objects mode. Showing it searches again for the query;
    // hiding it cancels a pending search.
    void setObjectsModeShown(bool shown);

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();

private:
    bool isListShown() const;
    void restart();
    void run();
    void setResults(QList<DatabaseObject> results);

    QPointer<ConnectionWorkspace> m_workspace;
    Debouncer *m_pause;
    QString m_query;
    QList<DatabaseObject> m_results;
    bool m_objectsModeShown = true;
};

} // namespace pelidor
