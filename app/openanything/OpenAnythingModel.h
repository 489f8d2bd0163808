#pragma once

#include "app/openanything/OpenAnythingItem.h"
#include "core/models/SavedQueryNode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace pelidor {

class ConnectionWorkspace;
class Debouncer;
class SavedQueriesModel;

// The quick-open panel without widgets: the typed query, the rows it matches (the best catalog
// objects of the workspace, then the best saved queries), the highlighted row and opening it.
// The rows are recomputed once, a short pause after the last change of the query; the saved
// query files are listed once, when the panel is shown.
class OpenAnythingModel : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype objectLimit = 40;
    static constexpr qsizetype savedQueryLimit = 10;
    static constexpr qsizetype rowLimit = 50;
    static constexpr std::chrono::milliseconds recomputeDelay{100};

    // `dismiss` closes the panel; it may delete the model.
    OpenAnythingModel(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, std::function<void()> dismiss,
                      QObject *parent = nullptr);
    ~OpenAnythingModel() override;

    // The panel came on screen: lists the saved query files, then asks for the field's focus and
    // shows the rows; the delayed recomputation also runs once.
    void start();

    const QString &query() const { return m_query; }
    // Used as typed. Highlights the first row at once; the rows follow after the delay.
    void setQuery(const QString &query);
    const QList<OpenAnythingItem> &items() const { return m_items; }
    int selection() const { return m_selection; }
    void setSelection(int row);
    const QList<SavedQueryNode> &flatQueries() const { return m_flatQueries; }

    // The rows for the current query: at most 40 matching objects (the workspace's object
    // search), then at most 10 saved queries (SavedQuerySearch). Changes nothing.
    QList<OpenAnythingItem> makeItems() const;

    // Moves the highlight by `offset` rows, wrapping around at both ends; nothing without rows.
    void move(int offset);
    // Opens the highlighted row and dismisses the panel; nothing when no row is highlighted.
    void openSelected();
    // Closes the panel; may delete the model.
    void dismiss();

Q_SIGNALS:
    void itemsChanged();
    void selectionChanged();
    // The saved queries are listed: the search field takes the focus.
    void focusRequested();

private:
    void setItems(QList<OpenAnythingItem> items);
    // The saved queries of a fresh scan are in: they join the rows and the field takes the focus.
    void showSavedQueries(QList<SavedQueryNode> flat);

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<SavedQueriesModel> m_savedQueries;
    std::function<void()> m_dismiss;
    Debouncer *m_recompute;
    QString m_query;
    int m_selection = 0;
    QList<SavedQueryNode> m_flatQueries;
    QList<OpenAnythingItem> m_items;
    bool m_started = false;
};

} // namespace pelidor
