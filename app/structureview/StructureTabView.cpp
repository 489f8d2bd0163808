/*
 * Switches one stacked layout between a loading, a failure and a sections page as the store's
 * phase changes. The loading and sections pages are made when first needed and then reused, while
 * each failure gets a page of its own. Draft and persisting changes, and each show of the view,
 * publish a new record of edit actions to the FocusedValues found for the view. The store's
 * persist error drives a window-modal alert, and the two are tied both ways: a cleared error
 * closes the alert, and a finished alert clears the error.
 */
#include "app/structureview/StructureTabView.h"

#include "app/base/AppFonts.h"
#include "app/base/DialogDeletion.h"
#include "app/base/FocusedValues.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/LayoutBuilder.h"
#include "app/structureview/StructureColumnRow.h"
#include "app/structureview/StructureColumnsSection.h"
#include "app/structureview/StructureExtrasSections.h"
#include "app/structureview/StructureForeignKeysSection.h"
#include "app/structureview/StructureIndexesSection.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/StructureEditorStore.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>

namespace pelidor {

using namespace kit;

StructureTabView::StructureTabView(ConnectionWorkspace *workspace, StructureEditorStore *store, const QUuid &tabID,
                                   std::function<void()> onPersist, std::function<void()> onPreview, AppSeams seams,
                                   QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_tabID(tabID)
    , m_onPersist(std::move(onPersist))
    , m_onPreview(std::move(onPreview))
    , m_seams(std::move(seams))
    , m_pages(new QStackedLayout(this))
{
    // The editor's lengths are those of the body font.
    setFont(AppFonts::defaultFonts().ui);
    connect(store, &StructureEditorStore::phaseChanged, this, &StructureTabView::showPhase);
    connect(store, &StructureEditorStore::persistErrorChanged, this, &StructureTabView::showPersistError);
    connect(store, &StructureEditorStore::draftChanged, this, &StructureTabView::publishActions);
    connect(store, &StructureEditorStore::persistingChanged, this, &StructureTabView::publishActions);
    // The signals only tell of later changes, so a store that is already loaded, or already holds
    // an error, is shown by these direct calls.
    showPhase();
    showPersistError();
}

StructureTabView::~StructureTabView()
{
    // The alert goes with the view; the error stays for the next view of the store to show.
    if (m_alert) {
        // Cut off first, so that nothing the alert emits while it is deleted can reach the handler
        // that clears the store's error.
        m_alert->disconnect(this);
        delete m_alert;
    }
}

StructureEditActions StructureTabView::structureEditActions() const
{
    // The record is handed out by value and may outlive the store; discardAll then does nothing.
    // Its flags and count are a snapshot, which is why publishActions runs again after each
    // change.
    QPointer<StructureEditorStore> store(m_store);
    return StructureEditActions{
        .hasPendingChanges = m_store->hasPendingChanges(),
        .isPersisting = m_store->isPersisting(),
        .changeCount = m_store->draft().changeCount(),
        .persist = m_onPersist,
        .previewSQL = m_onPreview,
        .discardAll =
            [store] {
                if (store)
                    store->discardEdits();
            },
    };
}

void StructureTabView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on each show event, not just the first, so activate() is called again whenever the view
    // comes back.
    m_store->activate();
    publishActions();
}

void StructureTabView::publishActions()
{
    if (FocusedValues *values = FocusedValues::of(this))
        values->publish(this, structureEditActions());
}

void StructureTabView::showPhase()
{
    switch (m_store->phase().kind) {
    case StructureEditorStore::Phase::Kind::Idle:
    case StructureEditorStore::Phase::Kind::Loading:
        if (!m_loadingView) {
            m_loadingView = busyView(QStringLiteral("Loading structure…"), this);
            m_pages->addWidget(m_loadingView);
        }
        m_pages->setCurrentWidget(m_loadingView);
        break;
    case StructureEditorStore::Phase::Kind::Failed:
        // The message goes in at construction, so another failure needs a new page. On the first
        // failure the pointer is null and the delete does nothing.
        delete m_failurePage;
        m_failureView = new ContentUnavailableView("exclamationmark.triangle", QStringLiteral("Cannot Load Structure"),
                                                   m_store->phase().message);
        m_retryButton = new QPushButton(QStringLiteral("Retry"));
        connect(m_retryButton, &QPushButton::clicked, m_store, &StructureEditorStore::reload);
        // The button right under the description, the two in the middle of the room.
        m_failurePage =
            Column{st, m_failureView, align(Qt::AlignHCenter, m_retryButton), st}.margins(Space::pt12).emerge(this);
        m_pages->addWidget(m_failurePage);
        m_pages->setCurrentWidget(m_failurePage);
        break;
    case StructureEditorStore::Phase::Kind::Loaded: {
        // Read before the page and the focus proxy change, since either can move the focus. The
        // window's focusWidget() also answers while the window is inactive, when hasFocus() would
        // be false.
        const bool heldFocus = window()->focusWidget() == this;
        if (!m_sectionsView)
            buildSections();
        m_pages->setCurrentWidget(m_sectionsView);
        // The first column's name is the field the focus goes to; the view holds the focus
        // itself while it loads and then hands it on.
        if (StructureColumnRow *first = m_columns->row(0))
            setFocusProxy(first->nameField());
        // With the proxy set, this lands in the first name field. A focus that was elsewhere in
        // the window stays there.
        if (heldFocus)
            setFocus(Qt::OtherFocusReason);
        break;
    }
    }
}

void StructureTabView::buildSections()
{
    m_columns = new StructureColumnsSection(m_store, m_seams.beeper);
    m_indexes = new StructureIndexesSection(m_store, m_seams.beeper);
    m_foreignKeys = new StructureForeignKeysSection(m_store, m_seams.beeper);
    m_extras = new StructureExtrasSections(m_store, m_seams.clipboard);
    QWidget *list =
        Column{m_columns, m_indexes, m_foreignKeys, m_extras, st}.spacing(0).margins(0, 0, 0, Space::pt8).emerge(this);
    // A click on the bare area between fields takes the focus, so the field being edited loses it.
    list->setFocusPolicy(Qt::ClickFocus);
    m_sectionsView = new QScrollArea;
    m_sectionsView->setWidgetResizable(true);
    m_sectionsView->setFrameShape(QFrame::NoFrame);
    m_sectionsView->setWidget(list);
    m_pages->addWidget(m_sectionsView);
}

void StructureTabView::showPersistError()
{
    const std::optional<QString> &error = m_store->persistError();
    if (!error) {
        // Closing emits finished, whose handler sets an error that is already empty.
        if (m_alert)
            m_alert->close();
        return;
    }
    if (!m_alert) {
        m_alert = new AlertBox(AlertQuestion::Icon::Warning, QStringLiteral("Structure Edits"), QString(), this);
        m_alert->setWindowModality(Qt::WindowModal);
        m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        // However the alert goes away, the error goes with it.
        connect(m_alert, &QMessageBox::finished, this, [this, store = QPointer(m_store)] {
            // Reset before the error is cleared: if that brings persistErrorChanged back into
            // showPersistError, it finds no alert to close a second time.
            m_alert = nullptr;
            if (store)
                store->setPersistError(std::nullopt);
        });
        deleteWhenFinished(m_alert);
        m_alert->open();
    }
    // open() does not block, so this runs for a new alert as well as for one already up, where a
    // second error replaces the text instead of stacking another box.
    m_alert->setMessage(*error);
}

} // namespace pelidor
