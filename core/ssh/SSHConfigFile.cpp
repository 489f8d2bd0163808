/*
 * Parses SSH configuration text into an ordered list of blocks, then answers lookups by walking
 * the blocks whose patterns fit a host. The constructor does all the parsing, cutting each line
 * into keyword and value and starting a new block at every Host or Match line. Lookups leave the
 * blocks unchanged and collect values in file order, so earlier lines take precedence where only
 * one value is wanted.
 */
#include "core/ssh/SSHConfigFile.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/util/FileSystemError.h"
#include "core/util/Graphemes.h"
#include "core/util/RegularFile.h"

#include <QRegularExpression>

namespace pelidor {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// "~/" (and only that form) stands for the home directory; the "/" is kept.
QString expandHome(const QString &path, const QString &homeDirectory)
{
    if (path.startsWith(QLatin1String("~/")))
        return homeDirectory + path.mid(1);
    return path;
}

} // namespace

SSHConfigFile::SSHConfigFile(const QString &text)
{
    // The two-character ending stands first in the alternation so that it counts as one break, not
    // two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    // Options before the first Host or Match line belong to this block, whose "*" makes them apply
    // to every host.
    Block current{QStringList{QStringLiteral("*")}, false, {}};
    for (const QString &rawLine : text.split(lineBreak)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto keyValue = splitKeyValue(line);
        if (!keyValue)
            continue;
        auto [key, rest] = *keyValue;
        if (key == QLatin1String("host")) {
            // Files the finished block and starts the next in one step. The value is split into
            // patterns here, before the quote stripping below, because each pattern may have
            // quotes of its own.
            m_blocks.append(std::exchange(current, Block{tokenize(rest), false, {}}));
        } else if (key == QLatin1String("match")) {
            m_blocks.append(std::exchange(current, Block{{}, true, {}}));
        } else {
            // The size test keeps a lone quote character from counting as both the opening and the
            // closing one.
            if (rest.size() > 1 && rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')))
                rest = rest.mid(1, rest.size() - 2);
            current.options.append(Option{key, rest});
        }
    }
    // The last block has no following header line to file it, so it is added here. Even an empty
    // text therefore yields one block.
    m_blocks.append(current);
}

// Cuts at the first blank or "=", then drops one more "=" if the cut was at a blank before it.
// "IdentityFile = ~/.ssh/work" is cut at index 12, leaving "= ~/.ssh/work", and ends as the pair
// "identityfile" and "~/.ssh/work". A line without a separator, keyword or value gives none.
std::optional<std::pair<QString, QString>> SSHConfigFile::splitKeyValue(const QString &line)
{
    qsizetype separator = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (isBlank(line.at(i)) || line.at(i) == QLatin1Char('=')) {
            separator = i;
            break;
        }
    }
    if (separator < 0)
        return std::nullopt;
    const QString key = line.left(separator).toLower();
    QString rest = trimBlanks(line.mid(separator + 1));
    if (rest.startsWith(QLatin1Char('=')))
        rest = trimBlanks(rest.mid(1));
    if (key.isEmpty() || rest.isEmpty())
        return std::nullopt;
    return std::pair{key, rest};
}

// Quotes are removed and only switch the meaning of blanks, so the text "my host" b* in that form
// gives the two words my host and b*. An unclosed quote runs to the end of the text, and an empty
// pair of quotes gives no word.
QStringList SSHConfigFile::tokenize(const QString &text)
{
    QStringList words;
    QString word;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (isBlank(c) && !quoted) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// Matches greedily and, on a mismatch, returns to the last "*" and lets it take one more unit.
// With "a*c" and "abcc", the star first takes nothing, then "b", then "bc", after which the final
// "c" ends both sides. Going back to the last star is enough, since an earlier one could gain
// nothing by taking more. Units come from graphemeClusters, so "?" takes one of those rather than
// one QChar.
bool SSHConfigFile::glob(const QString &pattern, const QString &text)
{
    const QList<QStringView> p = graphemeClusters(pattern);
    const QList<QStringView> t = graphemeClusters(text);
    const QStringView star(u"*");
    const QStringView question(u"?");
    qsizetype pi = 0;
    qsizetype ti = 0;
    qsizetype starAt = -1;  // the pattern position after the last "*"
    qsizetype starText = 0; // where that "*" began taking text
    while (ti < t.size()) {
        // The star test must come before the equality test, or a literal "*" in the text would use
        // up the wildcard as an ordinary character.
        if (pi < p.size() && p[pi] == star) {
            starAt = ++pi;
            starText = ti;
        } else if (pi < p.size() && (p[pi] == question || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (starAt >= 0) {
            pi = starAt;
            ti = ++starText;
        } else {
            return false;
        }
    }
    // Stars left over once the text is used up match nothing; any other remaining pattern unit
    // means no match.
    while (pi < p.size() && p[pi] == star)
        ++pi;
    return pi == p.size();
}

bool SSHConfigFile::applies(const Block &block, const QString &host)
{
    // A Host line can end up without patterns, for example when its value is just an empty pair of
    // quotes; such a block applies to no host.
    if (block.isMatchBlock || block.patterns.isEmpty())
        return false;
    bool matched = false;
    for (const QString &pattern : block.patterns) {
        // A negated match rejects the block at once, wherever it stands in the list. With the
        // patterns "*" and "!bastion", "web" fits and "bastion" does not. Negated patterns alone
        // never select a host, because they leave matched false.
        if (pattern.startsWith(QLatin1Char('!'))) {
            if (glob(pattern.mid(1), host))
                return false;
        } else if (glob(pattern, host)) {
            matched = true;
        }
    }
    return matched;
}

QStringList SSHConfigFile::valuesForKey(const QString &key, const QString &host) const
{
    // Keywords were stored in lower case while parsing, so the wanted one is lowered to compare
    // equal.
    const QString wanted = key.toLower();
    QStringList values;
    for (const Block &block : m_blocks) {
        if (!applies(block, host))
            continue;
        for (const Option &option : block.options) {
            if (option.key == wanted)
                values.append(option.value);
        }
    }
    return values;
}

std::optional<QString> SSHConfigFile::valueForKey(const QString &key, const QString &host) const
{
    const QStringList values = valuesForKey(key, host);
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

QStringList SSHConfigFile::identityFilesForHost(const QString &host, const QString &homeDirectory) const
{
    QStringList files;
    for (const QString &value : valuesForKey(QStringLiteral("identityfile"), host)) {
        const QString path = expandHome(value, homeDirectory);
        // Duplicates are looked for after expansion, so "~/k" and the same path written out in
        // full count as one file.
        if (!files.contains(path))
            files.append(path);
    }
    return files;
}

std::optional<SSHConfigFile> SSHConfigFile::load(const QString &homeDirectory)
{
    std::optional<QByteArray> bytes;
    try {
        // A pipe or a device in its place would block the reader: only a regular file is read.
        bytes = readRegularFile(homeDirectory + QStringLiteral("/.ssh/config"));
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    const std::optional<QString> text = decodeStrictUtf8(*bytes);
    if (!text)
        return std::nullopt;
    return SSHConfigFile(*text);
}

} // namespace pelidor
