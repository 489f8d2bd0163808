/*
 * Moves a connection between its saved record, the editable form and a URL. The constructor fills
 * the form from a record; makeConfig goes back, but only once validationError finds nothing wrong.
 * applyURL and urlRepresentation translate the form from and to a connection URL. Blanks around a
 * text are ignored when it is checked and trimmed when it leaves the form, while the fields
 * themselves keep what was typed.
 */
#include "core/models/ConnectionDraft.h"

#include "core/models/PostgresURLParser.h"
#include "core/util/DecimalInteger.h"
#include "core/util/Trim.h"

#include <QUrl>

namespace pelidor {

namespace {

// A port as typed: a decimal integer, blanks around it allowed, within 1 to 65535. Out of
// range is refused, never wrapped into range.
std::optional<int> portOf(const QString &text)
{
    const auto value = parseDecimalInteger(trimmedHorizontally(text));
    // The range is tested on the parsed value, before it is narrowed to int: " 5432 " gives 5432,
    // while "0" and "65536" give none.
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return int(*value);
}

bool isBlank(const QString &text)
{
    return trimmedHorizontally(text).isEmpty();
}

} // namespace

ConnectionDraft::ConnectionDraft(const ConnectionConfig &config)
    : id(config.id)
    , name(config.name)
    , host(config.host)
    , portText(QString::number(config.port))
    , database(config.database)
    , user(config.user)
    , tlsMode(config.tlsMode)
    , colorHex(config.colorHex)
    , environmentTag(config.environmentTag)
    , isPinned(config.isPinned)
{
    // Without SSH in the record the form keeps its defaults, such as port "22" and the automatic
    // choice, ready for when SSH is switched on.
    if (config.ssh) {
        useSSH = true;
        sshHost = config.ssh->host;
        sshPortText = QString::number(config.ssh->port);
        sshUser = config.ssh->user;
        sshAuth = sshAuthChoice(config.ssh->auth);
        // The path is asked for only when the mode is a key file; otherwise sshKeyPath stays
        // empty.
        if (config.ssh->auth.kind() == SSHAuthMode::Kind::KeyFile)
            sshKeyPath = config.ssh->auth.keyFilePath();
    }
}

// Checks run from top to bottom and stop at the first problem, so at most one is reported at a
// time.
std::optional<QString> ConnectionDraft::validationError() const
{
    if (isBlank(host))
        return QStringLiteral("Host is required");
    if (!portOf(portText))
        return QStringLiteral("Port must be 1\u201365535");
    if (isBlank(database))
        return QStringLiteral("Database is required");
    if (isBlank(user))
        return QStringLiteral("User is required");
    // SSH fields left half filled do not block saving while SSH is off.
    if (!useSSH)
        return std::nullopt;
    if (isBlank(sshHost))
        return QStringLiteral("SSH host is required");
    if (!portOf(sshPortText))
        return QStringLiteral("SSH port must be 1\u201365535");
    if (isBlank(sshUser))
        return QStringLiteral("SSH user is required");
    if (sshAuth == SSHAuthChoice::KeyFile && isBlank(sshKeyPath))
        return QStringLiteral("SSH key file path is required");
    return std::nullopt;
}

std::optional<ConnectionConfig> ConnectionDraft::makeConfig() const
{
    // This check is also what makes the port dereferences below valid: it has already run portOf
    // on the same texts, the SSH port included when SSH is on.
    if (validationError())
        return std::nullopt;

    std::optional<SSHConfig> ssh;
    if (useSSH) {
        ssh = SSHConfig{trimmedHorizontally(sshHost), *portOf(sshPortText), trimmedHorizontally(sshUser),
                        sshAuthMode(sshAuth, trimmedHorizontally(sshKeyPath))};
    }
    ConnectionConfig config;
    config.id = id;
    config.name = trimmedHorizontally(name);
    config.host = trimmedHorizontally(host);
    config.port = *portOf(portText);
    config.database = trimmedHorizontally(database);
    config.user = trimmedHorizontally(user);
    config.tlsMode = tlsMode;
    config.colorHex = colorHex;
    config.environmentTag = environmentTag;
    config.isPinned = isPinned;
    config.ssh = ssh;
    return config;
}

bool ConnectionDraft::applyURL(const QString &text)
{
    // The base is a copy of the form as it stands, so a field the URL leaves out gets its present
    // value back.
    return applyURL(text, ConnectionDraft(*this));
}

bool ConnectionDraft::applyURL(const QString &text, const ConnectionDraft &base)
{
    // Parsing comes before the first assignment, which is why a refused text leaves the form
    // untouched.
    const auto url = PostgresURLParser::parse(text);
    if (!url)
        return false;
    // The host is the one field with no fallback to the base: it is taken from the URL as parsed.
    host = url->host;
    portText = url->port ? QString::number(*url->port) : base.portText;
    database = url->database.value_or(base.database);
    user = url->user.value_or(base.user);
    tlsMode = url->tlsMode().value_or(base.tlsMode);
    secretValues.dbPassword = url->password.value_or(base.secretValues.dbPassword);
    return true;
}

QString ConnectionDraft::urlRepresentation() const
{
    const QString trimmedHost = trimmedHorizontally(host);
    if (trimmedHost.isEmpty())
        return {};

    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(trimmedHost, QUrl::DecodedMode);
    // QUrl drops a host that is no host name (a blank or "/" inside it); without one there
    // is no URL to show.
    if (url.host().isEmpty())
        return {};
    const QString trimmedUser = trimmedHorizontally(user);
    if (!trimmedUser.isEmpty())
        url.setUserName(trimmedUser, QUrl::DecodedMode);
    // A port that does not validate, such as "70000", is left out and the rest of the URL is still
    // shown.
    if (const auto port = portOf(portText))
        url.setPort(*port);
    const QString trimmedDatabase = trimmedHorizontally(database);
    if (!trimmedDatabase.isEmpty())
        url.setPath(QLatin1Char('/') + trimmedDatabase, QUrl::DecodedMode);
    if (!url.isValid())
        return {};
    // Reserved characters inside a part come out percent-encoded, so the user "a@b" reads "a%40b"
    // and cannot be mistaken for the start of the host.
    return url.toString(QUrl::FullyEncoded);
}

} // namespace pelidor
