/*
 * Chooses the credential sources for a login from the connection's mode. A mode that names one
 * source yields that source or a skipped entry, while the automatic mode lines up the agent, then
 * the key files, then the password. Key files come from the user's SSH configuration first and the
 * default names second. Files and variables are reached only through the injected environment.
 */
#include "core/ssh/SSHAuthResolver.h"

#include "core/ssh/SSHConfigFile.h"

#include <QSet>

namespace pelidor::SSHAuthResolver {

namespace {

const QString agentVariable = QStringLiteral("SSH_AUTH_SOCK");

// "~/" (and only that form) stands for the home directory; "~" alone, "~user" and relative
// paths stay as they are.
QString expandHome(const QString &path, const QString &homeDirectory)
{
    // Dropping just the "~" keeps the slash: with home "/home/u", "~/keys/a" becomes
    // "/home/u/keys/a".
    if (path.startsWith(QLatin1String("~/")))
        return homeDirectory + path.mid(1);
    return path;
}

// A missing configuration and an unreadable one both give an empty list, so the caller goes on to
// the default names in either case.
QStringList configuredIdentityFiles(const SSHConfig &ssh, const SSHAuthEnvironment &environment)
{
    const QString path = environment.homeDirectory + QStringLiteral("/.ssh/config");
    if (!environment.fileExists(path))
        return {};
    QString text;
    try {
        text = environment.readFile(path);
    } catch (...) {
        // An unreadable configuration names no keys; the default keys are still tried.
        return {};
    }
    return SSHConfigFile(text).identityFilesForHost(ssh.host, environment.homeDirectory);
}

} // namespace

SSHAuthPlan plan(const SSHConfig &ssh, const ConnectionSecrets &secrets, const SSHAuthEnvironment &environment)
{
    SSHAuthPlan plan;
    // The iterator may be dereferenced only when hasAgent is true. A variable that is set but
    // empty still counts as an agent.
    const auto agentSocket = environment.environment.constFind(agentVariable);
    const bool hasAgent = agentSocket != environment.environment.constEnd();

    switch (ssh.auth.kind()) {
    case SSHAuthMode::Kind::Agent:
        if (hasAgent)
            plan.steps.append(SSHAuthStep::agent(*agentSocket));
        else
            plan.skipped.append(
                {QStringLiteral("ssh-agent"), QStringLiteral("SSH_AUTH_SOCK is not set \u2014 no agent is running")});
        break;
    case SSHAuthMode::Kind::Password:
        if (secrets.sshPassword)
            plan.steps.append(SSHAuthStep::password());
        else
            plan.skipped.append(
                {QStringLiteral("password"), QStringLiteral("no SSH password stored for this connection")});
        break;
    case SSHAuthMode::Kind::KeyFile:
        // An explicitly chosen file is planned without checking that it exists, so a wrong path
        // shows up when the file is read rather than vanishing from the plan.
        plan.steps.append(SSHAuthStep::keyFile(expandHome(ssh.auth.keyFilePath(), environment.homeDirectory)));
        break;
    case SSHAuthMode::Kind::Automatic: {
        if (hasAgent)
            plan.steps.append(SSHAuthStep::agent(*agentSocket));
        else
            plan.skipped.append({QStringLiteral("ssh-agent"), QStringLiteral("SSH_AUTH_SOCK is not set")});

        QStringList candidates;
        QSet<QString> seen;
        // Paths are compared as text and the first mention keeps its place. If the configuration
        // names the home directory's .ssh/id_rsa, that file is tried in its configured position
        // and the default entry for it is dropped.
        const auto consider = [&](const QString &path) {
            if (environment.fileExists(path) && !seen.contains(path)) {
                seen.insert(path);
                candidates.append(path);
            }
        };
        for (const QString &path : configuredIdentityFiles(ssh, environment))
            consider(path);
        for (const char *name : {"id_ed25519", "id_ecdsa", "id_rsa"})
            consider(environment.homeDirectory + QStringLiteral("/.ssh/") + QLatin1String(name));
        for (const QString &path : candidates)
            plan.steps.append(SSHAuthStep::keyFile(path));

        if (secrets.sshPassword)
            plan.steps.append(SSHAuthStep::password());
        else
            plan.skipped.append({QStringLiteral("password"), QStringLiteral("no SSH password stored")});
        break;
    }
    }
    return plan;
}

} // namespace pelidor::SSHAuthResolver
