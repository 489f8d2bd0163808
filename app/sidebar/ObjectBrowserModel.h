#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace pelidor {

class ConnectionWorkspace;
class DestructiveConfirmation;
class ObjectBrowserActions;
class ObjectBrowserHeaderModel;
class ObjectListRows;
class ObjectSearchModel;

// The object browser of one connection without widgets, as its parts, one job each: the header
// and the catalog's state (ObjectBrowserHeaderModel), the debounced search (ObjectSearchModel),
// the rows of the object list with the expanded schemas and the hovered and active rows
// (ObjectListRows), what opening a row and each menu item does (ObjectBrowserActions), and the
// drop or truncation that waits for its typed confirmation (DestructiveConfirmation).
//
// Lives on the GUI thread beside its view. Each part follows the workspace on its own; this
// holds them and starts the browser afresh in another database: the search empties and only
// "public" is expanded.
class ObjectBrowserModel final : public QObject
{
    Q_OBJECT
public:
    explicit ObjectBrowserModel(ConnectionWorkspace *workspace, QObject *parent = nullptr);
    ~ObjectBrowserModel() override;

    ConnectionWorkspace *workspace() const;
    ObjectBrowserHeaderModel *header() const { return m_header; }
    ObjectSearchModel *search() const { return m_search; }
    ObjectListRows *rows() const { return m_rows; }
    ObjectBrowserActions *actions() const { return m_actions; }
    DestructiveConfirmation *destructive() const { return m_destructive; }

private:
    QPointer<ConnectionWorkspace> m_workspace;
    ObjectBrowserHeaderModel *m_header;
    ObjectSearchModel *m_search;
    ObjectListRows *m_rows;
    DestructiveConfirmation *m_destructive;
    ObjectBrowserActions *m_actions;
};

} // namespace pelidor
