#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class SQLEditorStore;
struct SQLResultSet;

// The row under a SQL tab's result grid: how many rows were fetched, "Load More" or the note
// that only the first rows are shown, the progress of a load, "Export…", and either the staged
// edits (their count with Preview, Discard and Persist, which run the window's commands on the
// selected result) or why the result is read-only.
class ResultsFooter final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;

    // What the footer shows for a result set, decided from the store alone.
    struct Content {
        QString rowCountText; // "500+ rows fetched"
        bool showsLoadMore = false;
        bool loadMoreEnabled = false;
        std::optional<QString> rowsShownText; // "first 500 rows shown"
        QString rowsShownHelp;                // why no more are loaded
        bool showsProgress = false;
        bool showsExport = false;
        bool exportEnabled = false;
        QString exportHelp;     // what "Export…" does with the statement
        qint64 stagedCount = 0; // staged controls only from 1
        std::optional<QString> readOnlyDescription;

        static Content of(const SQLEditorStore &store, const SQLResultSet &result);
        friend bool operator==(const Content &, const Content &) = default;
    };

    explicit ResultsFooter(QWidget *parent = nullptr);

    // Shows the content; the buttons' help texts name the cap.
    void display(const Content &content, qint64 rowCap);

    QLabel *rowCountLabel() const { return m_rowCount; }
    QPushButton *loadMoreButton() const { return m_loadMore; }
    QLabel *rowsShownLabel() const { return m_rowsShown; }
    kit::BusyIndicator *progress() const { return m_progress; }
    QPushButton *exportButton() const { return m_export; }
    QLabel *stagedLabel() const { return m_staged; }
    QPushButton *previewButton() const { return m_preview; }
    QPushButton *discardButton() const { return m_discard; }
    QPushButton *persistButton() const { return m_persist; }
    QLabel *readOnlyLabel() const { return m_readOnly; }

Q_SIGNALS:
    void loadMoreClicked();
    void exportClicked();

private:
    QLabel *m_rowCount;
    QPushButton *m_loadMore;
    QLabel *m_rowsShown;
    kit::BusyIndicator *m_progress;
    QPushButton *m_export;
    QLabel *m_staged;
    QPushButton *m_preview;
    QPushButton *m_discard;
    QPushButton *m_persist;
    QLabel *m_readOnly;
};

} // namespace pelidor
