#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace pelidor {

class ConnectionWorkspace;

// The object browser's header and the state of its catalog, without widgets: the database
// picker's entries, whether refresh is possible, what the content area of the objects mode shows
// for the catalog's load, and the system-schema switch. Follows the workspace's signals.
class ObjectBrowserHeaderModel final : public QObject
{
    Q_OBJECT
public:
    // What the content area of the objects mode shows.
    enum class Content {
        Loading,     // "Loading objects…": nothing loaded yet, or a load is running
        Unavailable, // "Objects unavailable": the last load failed
        List,        // the object list
    };

    explicit ObjectBrowserHeaderModel(ConnectionWorkspace *workspace, QObject *parent = nullptr);

    // The databases the picker offers: the workspace's list, with the selected database in
    // front when the list lacks it.
    static QStringList pickerDatabases(const QStringList &databases, const QString &selected);
    QStringList pickerDatabases() const;
    QString selectedDatabase() const;
    void chooseDatabase(const QString &database);
    // Refresh is possible except while a load runs.
    bool canRefresh() const;
    void refresh();
    Content content() const;
    bool showsSystemSchemas() const;
    void setShowsSystemSchemas(bool shows);

Q_SIGNALS:
    // The picker's entries, the refresh button, the content area or the system-schema switch.
    void changed();

private:
    QPointer<ConnectionWorkspace> m_workspace;
};

} // namespace pelidor
