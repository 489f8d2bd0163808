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
    Symbol{QLatin1StringView("arrow.clockwise"), QLatin1StringView("view-refresh"), QStyle::SP_BrowserReload},
    Symbol{QLatin1StringView("folder"), QLatin1StringView("folder"), QStyle::SP_DirIcon},
    Symbol{QLatin1StringView("tablecells"), QLatin1StringView("x-office-spreadsheet"),
           QStyle::SP_FileDialogDetailedView},
    Symbol{QLatin1StringView("rectangle.on.rectangle"), QLatin1StringView("window-new"),
           QStyle::SP_TitleBarNormalButton},
    Symbol{QLatin1StringView("number"), QLatin1StringView("accessories-calculator"), QStyle::SP_FileDialogListView},
    Symbol{QLatin1StringView("function"), QLatin1StringView("application-x-executable"), QStyle::SP_FileIcon},
    Symbol{QLatin1StringView("exclamationmark.circle"), QLatin1StringView("dialog-error"),
           QStyle::SP_MessageBoxCritical},
    Symbol{QLatin1StringView("clock"), QLatin1StringView("document-open-recent"), QStyle::SP_FileDialogInfoView},
    Symbol{QLatin1StringView("doc.text"), QLatin1StringView("text-x-generic"), QStyle::SP_FileIcon},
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
