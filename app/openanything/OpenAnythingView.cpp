/*
 * Assembles the panel from a search field, a divider and a list, and passes input to
 * OpenAnythingModel. Typing goes to setQuery(), while the navigation keys are caught by an event
 * filter on the field, which keeps the focus throughout. The model's signals come back to refill
 * the list, scroll to the highlight and focus the field. Showing the panel starts the model and
 * creates the shadow, and create() ties dismissal to the root.
 */
#include "app/openanything/OpenAnythingView.h"

#include "app/base/AppEnvironment.h"
#include "app/base/AppRoot.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/RowHeight.h"
#include "app/kit/SearchField.h"
#include "app/openanything/OpenAnythingListModel.h"
#include "app/openanything/OpenAnythingModel.h"
#include "app/openanything/OpenAnythingRowDelegate.h"
#include "app/openanything/PanelShadow.h"
#include "core/workspace/ConnectionsManager.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

constexpr qreal cornerRadius = 12;
constexpr int shadowRadius = 24;
// A heading-sized text for the field, as the desktop's second title style.
constexpr int fieldFontPixels = 17;

} // namespace

OpenAnythingView::OpenAnythingView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries,
                                   std::function<void()> dismiss, const AppFonts &fonts, QWidget *parent)
    : QFrame(parent)
    , m_model(new OpenAnythingModel(workspace, savedQueries, std::move(dismiss), this))
    , m_search(new SearchField(QStringLiteral("Open table, view, function or saved query…")))
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("openAnything"));
    setFixedWidth(panelWidth);
    setFont(fonts.ui);

    QFont fieldFont = fonts.ui;
    fieldFont.setPixelSize(fieldFontPixels);
    QLineEdit *field = m_search->field();
    field->setObjectName(QStringLiteral("openAnythingField"));
    field->setFont(fieldFont);
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Lets eventFilter() see the arrow, Return and Escape keys before the field handles them.
    field->installEventFilter(this);
    // textEdited reports the user's edits only; text set from code with setText() does not reach
    // the model this way.
    connect(field, &QLineEdit::textEdited, m_model, &OpenAnythingModel::setQuery);

    m_list->setObjectName(QStringLiteral("openAnythingList"));
    m_list->setModel(new OpenAnythingListModel(m_model, palette().color(QPalette::Highlight),
                                               rowHeight(RowKind::List, fonts.ui), m_list));
    m_list->setFont(fonts.ui);
    m_list->setFixedHeight(listHeight);
    m_list->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off because the highlight belongs to the model and is drawn
    // through the background role.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // A click on a row leaves the focus in the field, so typing and the arrow keys go on working.
    m_list->setFocusPolicy(Qt::NoFocus);
    // Lets the view measure one row for all of them, which holds because the list model gives each
    // row the same size hint.
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(OpenAnythingListModel::symbolSize, OpenAnythingListModel::symbolSize));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list paints no background of its own, so the rounded panel filled in paintEvent() shows
    // through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The rows' content stands in from the panel's edges as the field's text does.
    m_list->setItemDelegate(new OpenAnythingRowDelegate(pixels(Space::pt10, fonts.ui), m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The clicked row must become the selection first, since openSelected() opens whatever the
        // model has selected. That call ends in a dismissal that may delete the model, so nothing
        // follows it.
        m_model->setSelection(index.row());
        m_model->openSelected();
    });
    connect(m_model, &OpenAnythingModel::selectionChanged, m_list,
            [this] { m_list->scrollTo(m_list->model()->index(m_model->selection(), 0)); });
    connect(m_model, &OpenAnythingModel::focusRequested, field, [field] { field->setFocus(); });

    Column{
        Column{m_search}.margins(Space::pt12), divider(), m_list,
        sp(cornerRadius / 2), // the last row clear of the rounded corners
    }
        .spacing(0)
        .attachTo(this);

    // Giving the panel the focus gives it to the search field.
    setFocusProxy(field);
}

QLineEdit *OpenAnythingView::field() const
{
    return m_search->field();
}

QWidget *OpenAnythingView::create(AppRoot *root, const QUuid &connectionID, const AppSeams &, QWidget *parent)
{
    // An unknown connection yields a null pointer from value(), and the caller then gets no panel.
    ConnectionWorkspace *workspace = root->manager()->workspaces().value(connectionID);
    if (!workspace)
        return nullptr;
    // The callback holds the root weakly and does nothing once the root is destroyed.
    const auto dismiss = [root = QPointer(root)] {
        if (root)
            root->setShowOpenAnything(false);
    };
    return new OpenAnythingView(workspace, root->savedQueries(), dismiss, root->environment()->fonts(), parent);
}

void OpenAnythingView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The shadow needs a parent to live in, so a panel without one gets none. The pointer clears
    // itself when the shadow is deleted, as after a change of parent, and the next show makes a
    // new one. The opacity is qRound(84.15) = 84 of 255.
    if (!m_shadow && parentWidget())
        m_shadow = new PanelShadow(this, shadowRadius, cornerRadius, QColor(0, 0, 0, qRound(0.33 * 255)));
    // Runs on each show, but the model acts on the first call only.
    m_model->start();
}

void OpenAnythingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // Only the rounded shape is filled; the corners outside it stay unpainted and show what lies
    // behind the panel.
    panel.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(panel, palette().color(QPalette::Window));
}

bool OpenAnythingView::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses in the field are the only events handled here; the rest goes to the base class.
    if (watched != field() || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Down:
        m_model->move(1);
        // Returning true consumes the key, so the field does not act on it as well.
        return true;
    case Qt::Key_Up:
        m_model->move(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Opening and dismissing may delete the model, so only a constant is returned afterwards.
        m_model->openSelected();
        return true;
    case Qt::Key_Escape:
        m_model->dismiss();
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
}

} // namespace pelidor
