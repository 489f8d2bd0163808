// Connection URLs are pasted by the user from anywhere. The parser must never crash, what it
// accepts must be a usable connection (a host, a database only when there is one), and the
// form's own URL of what it read must read back to the same connection.
#include "core/models/ConnectionDraft.h"
#include "core/models/PostgresURLParser.h"
#include "core/util/Trim.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>

using namespace pelidor;

namespace {

using fuzz::check;

std::optional<QString> trimmedPart(const std::optional<QString> &part)
{
    if (!part)
        return std::nullopt;
    const QString trimmed = trimmedHorizontally(*part);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// QUrl writes and reads Unicode noncharacters (U+FDD0 to U+FDEF, U+xFFFE, U+xFFFF) as invalid
// UTF-8, so a name holding one does not come back unchanged. No real name holds one.
bool hasNoncharacter(const std::optional<QString> &text)
{
    if (!text)
        return false;
    for (const char32_t c : text->toUcs4()) {
        if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            return true;
    }
    return false;
}

void checkParsed(const QString &text)
{
    const auto parsed = PostgresURLParser::parse(text);
    if (!parsed)
        return;
    check(!parsed->host.isEmpty());
    check(!parsed->database || !parsed->database->isEmpty());
    check(!parsed->user || !parsed->user->isEmpty());
    check(!parsed->password || !parsed->password->isEmpty());
    check(!parsed->port || *parsed->port >= 0);
    check(PostgresURLParser::parse(QLatin1String("  ") + text + QLatin1String("\n")) == parsed);

    ConnectionDraft draft;
    draft.portText.clear(); // so that a URL without a port leaves none
    check(draft.applyURL(text));
    check(draft.host == parsed->host);
    check(draft.secretValues.dbPassword == parsed->password.value_or(QString()));
    const QString url = draft.urlRepresentation();
    if (url.isEmpty())
        return;
    const auto reread = PostgresURLParser::parse(url);
    check(reread.has_value());
    check(reread->host == parsed->host);
    const bool portInRange = parsed->port && *parsed->port >= 1 && *parsed->port <= 65535;
    check(reread->port == (portInRange ? parsed->port : std::nullopt));
    check(reread->database.has_value() == trimmedPart(parsed->database).has_value());
    check(reread->user.has_value() == trimmedPart(parsed->user).has_value());
    if (!hasNoncharacter(parsed->database))
        check(reread->database == trimmedPart(parsed->database));
    if (!hasNoncharacter(parsed->user))
        check(reread->user == trimmedPart(parsed->user));
    check(!reread->password && !reread->sslMode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    checkParsed(text);
    // Most mutations lose the scheme at once; give every input a chance behind one too.
    checkParsed(QLatin1String("postgresql://") + text);
    return 0;
}
