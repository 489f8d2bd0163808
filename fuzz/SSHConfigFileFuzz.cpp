// ~/.ssh/config is the user's own text, written by hand or by other tools. Feeds it arbitrary
// bytes: the first line is the host to look up, the rest the configuration.
// Seeds: real configuration files (a host name, a line break, then the file).
#include "core/ssh/SSHConfigFile.h"
#include "fuzz/FuzzCheck.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

using namespace pelidor;

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf(QLatin1Char('\n'));
    const QString host = lineEnd < 0 ? input : input.left(lineEnd);
    const QString text = lineEnd < 0 ? QString() : input.mid(lineEnd + 1);

    const SSHConfigFile config(text);
    check(!config.blocks().isEmpty());
    check(config.blocks().front().patterns == QStringList{QStringLiteral("*")});
    for (const SSHConfigFile::Block &block : config.blocks()) {
        for (const SSHConfigFile::Option &option : block.options)
            check(!option.key.isEmpty() && option.key == option.key.toLower());
    }

    const QStringList files = config.identityFilesForHost(host, QStringLiteral("/home/u"));
    check(files.size() == QSet<QString>(files.cbegin(), files.cend()).size());
    for (const QString &file : files)
        check(!file.startsWith(QLatin1String("~/")));
    const QStringList values = config.valuesForKey(QStringLiteral("IdentityFile"), host);
    check(config.valueForKey(QStringLiteral("identityfile"), host)
          == (values.isEmpty() ? std::nullopt : std::optional(values.front())));

    // Every text matches itself as a pattern, and "*" matches everything.
    check(SSHConfigFile::glob(host, host));
    check(SSHConfigFile::glob(QStringLiteral("*"), host));
    check(SSHConfigFile::glob(host + QLatin1Char('*'), host));
    return 0;
}
