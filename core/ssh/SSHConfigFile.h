#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pelidor {

// The user's OpenSSH client configuration, read only as far as picking identity files needs:
// keyword lines, Host sections with wildcard and negated patterns, whole-line comments and one
// pair of enclosing double quotes. Match sections are recognised only so that their lines stay
// out of other sections; they never apply. Include lines are kept like any keyword, not
// followed. Parsing never fails: lines it cannot read are skipped.
class SSHConfigFile
{
public:
    struct Option {
        QString key; // lower case
        QString value;

        friend bool operator==(const Option &, const Option &) = default;
    };

    struct Block {
        QStringList patterns; // as written, a leading "!" included
        bool isMatchBlock = false;
        QList<Option> options;

        friend bool operator==(const Block &, const Block &) = default;
    };

    explicit SSHConfigFile(const QString &text);

    // The sections in file order; the first holds the lines before any Host or Match line and
    // has the single pattern "*".
    const QList<Block> &blocks() const { return m_blocks; }

    // The IdentityFile values for the host, "~/" expanded to the home directory, without
    // duplicates, in file order.
    QStringList identityFilesForHost(const QString &host, const QString &homeDirectory) const;
    // Every value of the keyword (any letter case) in every section that applies to the host.
    QStringList valuesForKey(const QString &key, const QString &host) const;
    std::optional<QString> valueForKey(const QString &key, const QString &host) const;

    // homeDirectory + "/.ssh/config"; none when it cannot be read or is not valid UTF-8.
    static std::optional<SSHConfigFile> load(const QString &homeDirectory);

    // "*" matches any run of characters, "?" exactly one, anything else itself (case matters).
    static bool glob(const QString &pattern, const QString &text);

private:
    static std::optional<std::pair<QString, QString>> splitKeyValue(const QString &line);
    static QStringList tokenize(const QString &text);
    static bool applies(const Block &block, const QString &host);

    QList<Block> m_blocks;
};

} // namespace pelidor
