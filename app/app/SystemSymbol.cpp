#include "app/app/SystemSymbol.h"

#include <QApplication>
#include <QStyle>

#include <array>

namespace pelidor {

namespace {

struct Symbol {
    QLatin1StringView name;
    QLatin1StringView themeName;
    QStyle::StandardPixmap fallback;
};

constexpr std::array symbols{
    Symbol{QLatin1StringView("exclamationmark.triangle"), QLatin1StringView("dialog-warning"),
           QStyle::SP_MessageBoxWarning},
    Symbol{QLatin1StringView("cylinder.split.1x2"), QLatin1StringView("network-server-database"),
           QStyle::SP_DriveHDIcon},
    Symbol{QLatin1StringView("tablecells"), QLatin1StringView("x-office-spreadsheet"),
           QStyle::SP_FileDialogDetailedView},
    Symbol{QLatin1StringView("tablecells.badge.ellipsis"), QLatin1StringView("document-new"),
           QStyle::SP_FileDialogNewFolder},
    Symbol{QLatin1StringView("curlybraces"), QLatin1StringView("text-x-script"), QStyle::SP_FileIcon},
    Symbol{QLatin1StringView("xmark"), QLatin1StringView("window-close"), QStyle::SP_TitleBarCloseButton},
    Symbol{QLatin1StringView("checkmark"), QLatin1StringView("object-select"), QStyle::SP_DialogApplyButton},
    Symbol{QLatin1StringView("rectangle.dashed"), QLatin1StringView("window-new"), QStyle::SP_FileDialogListView},
    Symbol{QLatin1StringView("doc.text.magnifyingglass"), QLatin1StringView("document-preview"),
           QStyle::SP_FileDialogContentsView},
    Symbol{QLatin1StringView("plus.circle"), QLatin1StringView("list-add"), QStyle::SP_FileDialogNewFolder},
    Symbol{QLatin1StringView("minus.circle"), QLatin1StringView("list-remove"), QStyle::SP_DialogCancelButton},
    Symbol{QLatin1StringView("arrow.uturn.backward"), QLatin1StringView("edit-undo"), QStyle::SP_ArrowBack},
    Symbol{QLatin1StringView("lock"), QLatin1StringView("object-locked"), QStyle::SP_MessageBoxInformation},
    Symbol{QLatin1StringView("chevron.up.chevron.down"), QLatin1StringView("go-down"), QStyle::SP_ArrowDown},
};

} // namespace

QIcon systemSymbol(const QString &name)
{
    for (const Symbol &symbol : symbols) {
        if (symbol.name != name)
            continue;
        const QIcon themed = QIcon::fromTheme(QString(symbol.themeName));
        return themed.isNull() ? QApplication::style()->standardIcon(symbol.fallback) : themed;
    }
    return {};
}

} // namespace pelidor
