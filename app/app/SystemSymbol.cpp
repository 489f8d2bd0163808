/*
 * Turns the interface's symbol names into icons through a fixed table that pairs a name with a
 * desktop theme icon and a style pixmap to fall back on. Icons that were found are kept in a cache
 * for the rest of the run, and withSymbol builds on that lookup to put an icon beside a label.
 * Both functions need a running QApplication and belong on the GUI thread, as they use the style,
 * pixmaps and a static hash without a lock.
 */
#include "app/app/SystemSymbol.h"

#include <QApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include <array>

namespace pelidor {

namespace {

// One row of the table. Its views point at string literals, so a row owns no memory and can be
// constexpr.
struct Symbol {
    QLatin1StringView name;
    // The name given to QIcon::fromTheme. Rows may share one: "plus", "plus.circle" and
    // "link.badge.plus" all use "list-add".
    QLatin1StringView themeName;
    // Used when the theme has no such icon. QStyle offers a limited set, so this is a near match
    // at best: "lock" falls back to the information icon.
    QStyle::StandardPixmap fallback;
};

// Searched from the top, so a second row with the same name would never be reached. The array's
// length is deduced from the rows, and a new one needs no count changed.
constexpr std::array symbols{
    Symbol{QLatin1StringView("exclamationmark.triangle"), QLatin1StringView("dialog-warning"),
           QStyle::SP_MessageBoxWarning},
    Symbol{QLatin1StringView("cylinder.split.1x2"), QLatin1StringView("network-server-database"),
           QStyle::SP_DriveHDIcon},
    Symbol{QLatin1StringView("play.fill"), QLatin1StringView("media-playback-start"), QStyle::SP_MediaPlay},
    Symbol{QLatin1StringView("forward.fill"), QLatin1StringView("media-seek-forward"), QStyle::SP_MediaSeekForward},
    Symbol{QLatin1StringView("stop.fill"), QLatin1StringView("media-playback-stop"), QStyle::SP_MediaStop},
    Symbol{QLatin1StringView("square.and.arrow.down"), QLatin1StringView("document-save"), QStyle::SP_DialogSaveButton},
    Symbol{QLatin1StringView("square.and.pencil"), QLatin1StringView("document-edit"),
           QStyle::SP_FileDialogContentsView},
    Symbol{QLatin1StringView("wand.and.stars"), QLatin1StringView("format-indent-more"),
           QStyle::SP_FileDialogDetailedView},
    Symbol{QLatin1StringView("exclamationmark.triangle.fill"), QLatin1StringView("dialog-warning"),
           QStyle::SP_MessageBoxWarning},
    Symbol{QLatin1StringView("xmark.circle.fill"), QLatin1StringView("dialog-error"), QStyle::SP_MessageBoxCritical},
    Symbol{QLatin1StringView("checkmark.circle"), QLatin1StringView("emblem-default"), QStyle::SP_DialogApplyButton},
    Symbol{QLatin1StringView("tablecells.badge.ellipsis"), QLatin1StringView("document-new"),
           QStyle::SP_FileDialogNewFolder},
    Symbol{QLatin1StringView("curlybraces"), QLatin1StringView("text-x-script"), QStyle::SP_FileIcon},
    Symbol{QLatin1StringView("xmark"), QLatin1StringView("window-close"), QStyle::SP_TitleBarCloseButton},
    Symbol{QLatin1StringView("rectangle.dashed"), QLatin1StringView("window-new"), QStyle::SP_FileDialogListView},
    Symbol{QLatin1StringView("plus"), QLatin1StringView("list-add"), QStyle::SP_FileDialogNewFolder},
    Symbol{QLatin1StringView("doc.text.magnifyingglass"), QLatin1StringView("document-preview"),
           QStyle::SP_FileDialogContentsView},
    Symbol{QLatin1StringView("arrow.uturn.backward"), QLatin1StringView("edit-undo"), QStyle::SP_ArrowBack},
    Symbol{QLatin1StringView("checkmark"), QLatin1StringView("dialog-ok-apply"), QStyle::SP_DialogApplyButton},
    Symbol{QLatin1StringView("square.and.arrow.up"), QLatin1StringView("document-export"), QStyle::SP_DialogSaveButton},
    Symbol{QLatin1StringView("line.3.horizontal.decrease.circle"), QLatin1StringView("view-filter"),
           QStyle::SP_FileDialogListView},
    Symbol{QLatin1StringView("line.3.horizontal.decrease.circle.fill"), QLatin1StringView("edit-find"),
           QStyle::SP_FileDialogDetailedView},
    Symbol{QLatin1StringView("rectangle.split.3x1"), QLatin1StringView("view-split-left-right"),
           QStyle::SP_TitleBarShadeButton},
    Symbol{QLatin1StringView("arrow.clockwise"), QLatin1StringView("view-refresh"), QStyle::SP_BrowserReload},
    Symbol{QLatin1StringView("sidebar.right"), QLatin1StringView("view-right-pane"), QStyle::SP_FileDialogInfoView},
    Symbol{QLatin1StringView("chevron.left"), QLatin1StringView("go-previous"), QStyle::SP_ArrowLeft},
    Symbol{QLatin1StringView("chevron.right"), QLatin1StringView("go-next"), QStyle::SP_ArrowRight},
    Symbol{QLatin1StringView("lock"), QLatin1StringView("object-locked"), QStyle::SP_MessageBoxInformation},
    Symbol{QLatin1StringView("rectangle.on.rectangle"), QLatin1StringView("view-restore"),
           QStyle::SP_TitleBarNormalButton},
    Symbol{QLatin1StringView("xmark.circle"), QLatin1StringView("edit-clear"), QStyle::SP_DialogCloseButton},
    Symbol{QLatin1StringView("arrow.up.left.and.arrow.down.right"), QLatin1StringView("view-fullscreen"),
           QStyle::SP_TitleBarMaxButton},
    Symbol{QLatin1StringView("plus.circle"), QLatin1StringView("list-add"), QStyle::SP_FileDialogNewFolder},
    Symbol{QLatin1StringView("minus.circle"), QLatin1StringView("list-remove"), QStyle::SP_DialogCancelButton},
    Symbol{QLatin1StringView("chevron.up.chevron.down"), QLatin1StringView("go-down"), QStyle::SP_ArrowDown},
    Symbol{QLatin1StringView("link.badge.plus"), QLatin1StringView("list-add"), QStyle::SP_FileDialogNewFolder},
    Symbol{QLatin1StringView("square.grid.2x2"), QLatin1StringView("view-grid"), QStyle::SP_FileDialogListView},
    Symbol{QLatin1StringView("star"), QLatin1StringView("starred"), QStyle::SP_FileDialogInfoView},
    Symbol{QLatin1StringView("clock.arrow.circlepath"), QLatin1StringView("document-open-recent"),
           QStyle::SP_BrowserReload},
    Symbol{QLatin1StringView("doc.text"), QLatin1StringView("text-x-generic"), QStyle::SP_FileIcon},
    Symbol{QLatin1StringView("clock"), QLatin1StringView("document-open-recent"), QStyle::SP_BrowserReload},
    Symbol{QLatin1StringView("tablecells"), QLatin1StringView("x-office-spreadsheet"),
           QStyle::SP_FileDialogDetailedView},
    Symbol{QLatin1StringView("number"), QLatin1StringView("accessories-calculator"), QStyle::SP_FileDialogContentsView},
    Symbol{QLatin1StringView("function"), QLatin1StringView("system-run"), QStyle::SP_CommandLink},
    Symbol{QLatin1StringView("folder"), QLatin1StringView("folder"), QStyle::SP_DirIcon},
    Symbol{QLatin1StringView("exclamationmark.circle"), QLatin1StringView("dialog-error"),
           QStyle::SP_MessageBoxCritical},
};

} // namespace

// Tries the cache, then the table, and for a matching row the theme before the style. For "lock"
// it asks the theme for "object-locked"; if that is null, the style's SP_MessageBoxInformation
// icon is stored and returned under "lock".
QIcon systemSymbol(const QString &name)
{
    // Made once per name: a style's standard icon is read from its image files every time.
    static QHash<QString, QIcon> made;
    // The choice between theme and style is made once for a name and then holds, even if the
    // desktop theme changes while the program runs.
    if (const auto found = made.constFind(name); found != made.cend())
        return *found;
    // A known name pays for this scan once. An unknown one goes through the whole table on each
    // call, because its null icon is not cached.
    for (const Symbol &symbol : symbols) {
        if (symbol.name != name)
            continue;
        const QIcon themed = QIcon::fromTheme(QString(symbol.themeName));
        // insert() returns an iterator to the new entry, so the icon is stored and handed back in
        // one step.
        return *made.insert(name, themed.isNull() ? QApplication::style()->standardIcon(symbol.fallback) : themed);
    }
    return {};
}

// The returned row is owned by `parent`, or by the caller if that is null. `label` must not be
// null and should already have its final font, because the icon's size is taken from it here and
// not adjusted later.
QWidget *withSymbol(const QString &symbol, QLabel *label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(row);
    // The height of one line of text, used for both sides: a font with 17 pixel lines asks for a
    // 17 by 17 icon.
    const int side = label->fontMetrics().height();
    // An unknown symbol gives a null pixmap, which leaves the icon label blank but still builds
    // the row.
    icon->setPixmap(systemSymbol(symbol).pixmap(side, side));
    // Top alignment keeps the icon level with the first line when the text wraps. The stretch
    // factors, 0 here and 1 for the label, give spare width to the text.
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    // The row owns the label from here on and deletes it with itself, so a pointer kept by the
    // caller is good for as long as the row lives.
    label->setParent(row);
    return row;
}

} // namespace pelidor
