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
