#include "core/ssh/KeyTextDecoding.h"

#include <QStringDecoder>

#include <openssl/crypto.h>

namespace pelidor {

std::optional<QString> decodeStrictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

bool isBase64Character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
           || u == '=';
}

} // namespace

std::optional<QByteArray> decodeArmouredBody(const QString &text)
{
    QByteArray base64;
    qsizetype lineStart = 0;
    const auto takeLine = [&](qsizetype end) {
        const QStringView line = QStringView(text).mid(lineStart, end - lineStart);
        if (!line.isEmpty() && !line.startsWith(u"-----")) {
            for (const QChar c : line) {
                if (isBase64Character(c))
                    base64.append(char(c.unicode()));
            }
        }
        lineStart = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i)))
            takeLine(i);
    }
    takeLine(text.size());

    // Only whole groups of four decode; Qt's strict mode refuses padding anywhere but the end.
    if (base64.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    wipe(base64);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

void wipe(QByteArray &bytes)
{
    // A buffer shared with another holder is only let go: overwriting it would change theirs.
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipe(QString &text)
{
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace pelidor
