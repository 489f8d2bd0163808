#pragma once

#include "app/sidebar/ObjectKindGroup.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace pelidor {

class ConnectionWorkspace;
class ObjectSearchModel;
class ObjectTreeModel;

// The rows of the object list, without widgets: while the search's query is empty, the visible
// schemas with each expanded schema's objects grouped by kind, otherwise the search's results;
// which schemas are expanded ("public" at first and in every other database); and which rows
// are hovered and active (the active tab's table in the selected database). Fills the list
// model the view shows, following the workspace and the search.
class ObjectListRows final : public QObject
{
    Q_OBJECT
public:
    ObjectListRows(ConnectionWorkspace *workspace, const ObjectSearchModel *search, QObject *parent = nullptr);

    ObjectTreeModel *treeModel() const { return m_tree; }

    const QSet<QString> &expandedSchemas() const { return m_expandedSchemas; }
    void toggleSchema(const QString &schema);
    // Another database: only "public" is expanded, and the rows and the active row follow it.
    void resetForSelectedDatabase();

    // The key of the object the active tab shows: a table tab's table in the selected database.
    std::optional<QString> activeObjectKey() const;
    const std::optional<QString> &hoveredObjectID() const { return m_hoveredObjectID; }
    // The pointer entered the row with the key.
    void pointerEntered(const QString &key);
    // The pointer left the row with the key: a schema row clears the hover whatever it names,
    // an object row only while it still names that row.
    void pointerLeft(const QString &key, bool isSchemaRow);

private:
    void queryChanged();
    void rebuild();
    void updateActiveObjectKey();
    const QList<ObjectKindGroup> &groups(const QString &schema);

    QPointer<ConnectionWorkspace> m_workspace;
    const ObjectSearchModel *m_search;
    ObjectTreeModel *m_tree;
    bool m_searching = false; // the rows are the search's results
    QSet<QString> m_expandedSchemas{QStringLiteral("public")};
    std::optional<QString> m_hoveredObjectID;
    // The kind groups of each schema expanded since the catalog last changed.
    QHash<QString, QList<ObjectKindGroup>> m_groups;
};

} // namespace pelidor
