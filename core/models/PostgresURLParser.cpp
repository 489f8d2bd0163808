#include "core/models/PostgresURLParser.h"

#include "core/util/DecimalInteger.h"
#include "core/util/HashOptional.h"

#include <QUrl>

namespace pelidor {

size_t qHash(const ParsedPostgresURL &url, size_t seed) noexcept
{
    seed = qHash(url.host, seed);
    seed = qHashOptional(url.port, seed);
    seed = qHashOptional(url.database, seed);
    seed = qHashOptional(url.user, seed);
    seed = qHashOptional(url.password, seed);
    return qHashOptional(url.sslMode, seed);
}

std::optional<TLSMode> ParsedPostgresURL::tlsMode() const
{
    if (!sslMode)
        return std::nullopt;
    if (*sslMode == QLatin1String("disable"))
        return TLSMode::Disable;
    if (*sslMode == QLatin1String("allow") || *sslMode == QLatin1String("prefer"))
        return TLSMode::Prefer;
    if (*sslMode == QLatin1String("require") || *sslMode == QLatin1String("verify-ca")
        || *sslMode == QLatin1String("verify-full"))
        return TLSMode::Require;
    return std::nullopt;
}

namespace PostgresURLParser {

namespace {

struct SplitPort {
    QString text;               // the URL without its port
    std::optional<qint64> port; // the port as written
};

// QUrl refuses ports above 65535, but a port out of range must reach the form, which says
// what is wrong with it. So a port of decimal digits is taken out before QUrl sees the URL.
// Anything else after the host's colon is left for QUrl to refuse. None when the digits do not
// fit 64 bits.
std::optional<SplitPort> splitPort(const QString &text)
{
    // Only an authority right after the scheme counts: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
    qsizetype colonSlashes = 0;
    while (colonSlashes < text.size() && text[colonSlashes].unicode() < 0x80
           && (text[colonSlashes].isLetter()
               || (colonSlashes > 0
                   && (text[colonSlashes].isDigit() || QLatin1String("+-.").contains(text[colonSlashes])))))
        ++colonSlashes;
    if (colonSlashes == 0 || !QStringView(text).mid(colonSlashes).startsWith(QLatin1String("://")))
        return SplitPort{text, std::nullopt};
    const qsizetype authorityStart = colonSlashes + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < text.size() && !QLatin1String("/?#").contains(text[authorityEnd]))
        ++authorityEnd;
    const QStringView authority = QStringView(text).mid(authorityStart, authorityEnd - authorityStart);

    // The host follows the userinfo's last "@"; an IPv6 host is bracketed.
    const qsizetype hostStart = authority.lastIndexOf(QLatin1Char('@')) + 1;
    qsizetype colon;
    if (hostStart < authority.size() && authority[hostStart] == QLatin1Char('[')) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'), hostStart);
        if (close < 0 || close + 1 >= authority.size() || authority[close + 1] != QLatin1Char(':'))
            return SplitPort{text, std::nullopt};
        colon = close + 1;
    } else {
        colon = authority.indexOf(QLatin1Char(':'), hostStart);
        if (colon < 0)
            return SplitPort{text, std::nullopt};
    }

    const QStringView digits = authority.mid(colon + 1);
    if (digits.isEmpty())
        return SplitPort{text, std::nullopt}; // "host:" has no port
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return SplitPort{text, std::nullopt};
    }
    const auto port = parseDecimalInteger(digits);
    if (!port)
        return std::nullopt;
    QString rest = text;
    rest.remove(authorityStart + colon, digits.size() + 1);
    return SplitPort{rest, *port};
}

// The first "sslmode" parameter, compared after decoding and case-sensitively. A parameter
// without "=" has no value. "+" is not a space here.
std::optional<QString> sslModeOf(const QUrl &url)
{
    if (!url.hasQuery())
        return std::nullopt;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView item : QStringView(query).split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QStringView name = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(name.toUtf8()) != QLatin1String("sslmode"))
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

std::optional<QString> presentText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

std::optional<ParsedPostgresURL> parse(const QString &text)
{
    const auto split = splitPort(text.trimmed());
    if (!split)
        return std::nullopt;

    // Never log the URL or QUrl's error text: both may carry the password.
    const QUrl url(split->text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("postgres") && scheme != QLatin1String("postgresql"))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return std::nullopt;

    ParsedPostgresURL parsed;
    parsed.host = host;
    parsed.port = split->port;
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1)
        parsed.database = path.mid(1);
    parsed.user = presentText(url.userName(QUrl::FullyDecoded));
    parsed.password = presentText(url.password(QUrl::FullyDecoded));
    parsed.sslMode = sslModeOf(url);
    return parsed;
}

} // namespace PostgresURLParser

} // namespace pelidor
