#include "app/base/SystemSymbol.h"

#include "app/base/SymbolIconEngine.h"

#include <QHash>
#include <QLoggingCategory>

namespace pelidor {

namespace {

Q_LOGGING_CATEGORY(symbolLog, "pelidor.symbols")

// The glyphs are compiled in under this prefix (third_party/CMakeLists.txt).
QString resourceOf(SymbolName name)
{
    return QStringLiteral(":/symbols/") + name.file() + QStringLiteral(".svg");
}

std::optional<SymbolName> known(QStringView name)
{
    const std::optional<SymbolName> symbol = SymbolName::find(name);
    if (!symbol)
        qCWarning(symbolLog) << "no glyph for the symbol name" << name;
    return symbol;
}

} // namespace

QIcon systemSymbol(SymbolName name)
{
    // One icon per name, so that buttons share the engine and QIcon's own cache keys.
    static QHash<QString, QIcon> made;
    const QString key = name.name();
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    return *made.insert(key, QIcon(new SymbolIconEngine(resourceOf(name))));
}

QIcon systemSymbol(SymbolName name, const QColor &color)
{
    return QIcon(new SymbolIconEngine(resourceOf(name), color));
}

QIcon systemSymbol(QStringView name)
{
    const std::optional<SymbolName> symbol = known(name);
    return symbol ? systemSymbol(*symbol) : QIcon();
}

QIcon systemSymbol(QStringView name, const QColor &color)
{
    const std::optional<SymbolName> symbol = known(name);
    return symbol ? systemSymbol(*symbol, color) : QIcon();
}

} // namespace pelidor
