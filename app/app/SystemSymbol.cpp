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
    Symbol{QLatin1StringView("link.badge.plus"), QLatin1StringView("list-add"), QStyle::SP_FileDialogNewFolder},
    Symbol{QLatin1StringView("square.grid.2x2"), QLatin1StringView("view-grid"), QStyle::SP_FileDialogListView},
    Symbol{QLatin1StringView("star"), QLatin1StringView("starred"), QStyle::SP_FileDialogInfoView},
    Symbol{QLatin1StringView("clock.arrow.circlepath"), QLatin1StringView("document-open-recent"),
           QStyle::SP_BrowserReload},
    Symbol{QLatin1StringView("doc.text"), QLatin1StringView("text-x-generic"), QStyle::SP_FileIcon},
    Symbol{QLatin1StringView("tablecells"), QLatin1StringView("x-office-spreadsheet"),
           QStyle::SP_FileDialogDetailedView},
    Symbol{QLatin1StringView("rectangle.on.rectangle"), QLatin1StringView("window-duplicate"),
           QStyle::SP_TitleBarNormalButton},
    Symbol{QLatin1StringView("number"), QLatin1StringView("accessories-calculator"), QStyle::SP_FileDialogContentsView},
    Symbol{QLatin1StringView("function"), QLatin1StringView("system-run"), QStyle::SP_CommandLink},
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
