#include "core/externaltools/ClientEncoding.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include <iconv.h>

namespace pelidor {

namespace {

// The iconv names match PostgreSQL's own conversions of every character the server's message
// catalogs use (the server tests compare them with the server's convert_to).
constexpr ClientEncoding encodings[] = {
    {"UTF8", "UTF-8"},
    {"WIN1251", "WINDOWS-1251"},
    {"KOI8U", "KOI8-U"},
    {"KOI8R", "KOI8-R"},
    {"ISO_8859_5", "ISO-8859-5"},
    {"WIN866", "CP866"},
    {"WIN1250", "WINDOWS-1250"},
    {"WIN1252", "WINDOWS-1252"},
    {"WIN1253", "WINDOWS-1253"},
    {"WIN1254", "WINDOWS-1254"},
    {"WIN1255", "WINDOWS-1255"},
    {"WIN1256", "WINDOWS-1256"},
    {"WIN1257", "WINDOWS-1257"},
    {"WIN1258", "WINDOWS-1258"},
    {"WIN874", "CP874"},
    {"LATIN1", "ISO-8859-1"},
    {"LATIN2", "ISO-8859-2"},
    {"LATIN3", "ISO-8859-3"},
    {"LATIN4", "ISO-8859-4"},
    {"LATIN5", "ISO-8859-9"},
    {"LATIN6", "ISO-8859-10"},
    {"LATIN7", "ISO-8859-13"},
    {"LATIN8", "ISO-8859-14"},
    {"LATIN9", "ISO-8859-15"},
    {"LATIN10", "ISO-8859-16"},
    {"ISO_8859_6", "ISO-8859-6"},
    {"ISO_8859_7", "ISO-8859-7"},
    {"ISO_8859_8", "ISO-8859-8"},
    {"GB18030", "GB18030"},
    {"GBK", "GBK"},
    {"EUC_CN", "EUC-CN"},
    {"UHC", "CP949"},
    {"EUC_KR", "EUC-KR"},
    {"JOHAB", "JOHAB"},
    {"EUC_JP", "EUC-JP"},
    {"EUC_JIS_2004", "EUC-JISX0213"},
    {"SJIS", "CP932"},
    {"SHIFT_JIS_2004", "SHIFT_JISX0213"},
    {"BIG5", "BIG5"},
    {"EUC_TW", "EUC-TW"},
};

struct IconvClose {
    void operator()(iconv_t descriptor) const { iconv_close(descriptor); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

// The thread's descriptor for one conversion, or nothing when iconv does not know an encoding.
// Kept for the thread's life: opening one loads the encoding's module anew, which costs more
// than converting a line, and a run reads its lines on one thread.
iconv_t descriptor(const char *to, const char *from)
{
    thread_local std::map<std::pair<const char *, const char *>, Iconv> descriptors;
    auto found = descriptors.find({to, from});
    if (found == descriptors.end()) {
        const iconv_t opened = iconv_open(to, from);
        found = descriptors.emplace(std::pair(to, from), Iconv(opened == iconv_t(-1) ? nullptr : opened)).first;
    }
    return found->second ? found->second.get() : iconv_t(-1);
}

// All of `input` converted, or nothing when iconv cannot convert a character of it (or does not
// know one of the encodings).
std::optional<QByteArray> convert(const char *to, const char *from, QByteArrayView input)
{
    const iconv_t converter = descriptor(to, from);
    if (converter == iconv_t(-1))
        return std::nullopt;
    iconv(converter, nullptr, nullptr, nullptr, nullptr); // the initial state, whatever came before
    // No conversion here needs more than four bytes out for one in; a stateful one's closing
    // shift sequence fits in the slack.
    QByteArray output(input.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(input.data());
    size_t inLeft = size_t(input.size());
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1)
        || iconv(converter, nullptr, nullptr, &out, &outLeft) == size_t(-1))
        return std::nullopt;
    output.truncate(out - output.data());
    return output;
}

} // namespace

std::span<const ClientEncoding> ClientEncoding::all()
{
    return encodings;
}

namespace {

// A name as the server compares it: its letters and digits, lower case ("Windows-1251" is
// "windows1251").
QByteArray cleaned(QByteArrayView name)
{
    QByteArray letters;
    for (const char byte : name) {
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z'))
            letters.append(byte);
        else if (byte >= 'A' && byte <= 'Z')
            letters.append(char(byte - 'A' + 'a'));
    }
    return letters;
}

// The other names the server takes for an encoding (the programs' -E and PGCLIENTENCODING,
// SET client_encoding), cleaned, with the encoding's own name.
constexpr std::pair<const char *, const char *> aliases[] = {
    {"abc", "WIN1258"},         {"alt", "WIN866"},          {"iso88591", "LATIN1"},     {"iso88592", "LATIN2"},
    {"iso88593", "LATIN3"},     {"iso88594", "LATIN4"},     {"iso88599", "LATIN5"},     {"iso885910", "LATIN6"},
    {"iso885913", "LATIN7"},    {"iso885914", "LATIN8"},    {"iso885915", "LATIN9"},    {"iso885916", "LATIN10"},
    {"koi8", "KOI8R"},          {"mskanji", "SJIS"},        {"shiftjis", "SJIS"},       {"tcvn", "WIN1258"},
    {"tcvn5712", "WIN1258"},    {"unicode", "UTF8"},        {"vscii", "WIN1258"},       {"win", "WIN1251"},
    {"win932", "SJIS"},         {"win936", "GBK"},          {"win949", "UHC"},          {"win950", "BIG5"},
    {"windows932", "SJIS"},     {"windows936", "GBK"},      {"windows949", "UHC"},      {"windows950", "BIG5"},
    {"windows866", "WIN866"},   {"windows874", "WIN874"},   {"windows1250", "WIN1250"}, {"windows1251", "WIN1251"},
    {"windows1252", "WIN1252"}, {"windows1253", "WIN1253"}, {"windows1254", "WIN1254"}, {"windows1255", "WIN1255"},
    {"windows1256", "WIN1256"}, {"windows1257", "WIN1257"}, {"windows1258", "WIN1258"},
};

} // namespace

const ClientEncoding *ClientEncoding::named(QByteArrayView name)
{
    QByteArray key = cleaned(name);
    if (key.isEmpty())
        return nullptr;
    for (const auto &[alias, encoding] : aliases) {
        if (key == alias) {
            key = cleaned(encoding);
            break;
        }
    }
    const auto found = std::find_if(std::begin(encodings), std::end(encodings),
                                    [&](const ClientEncoding &encoding) { return key == cleaned(encoding.m_name); });
    return found == std::end(encodings) ? nullptr : found;
}

std::optional<QByteArray> ClientEncoding::encode(QStringView text) const
{
    return convert(m_iconvName, "UTF-8", text.toUtf8());
}

std::optional<QString> ClientEncoding::decode(QByteArrayView bytes) const
{
    if (const std::optional<QByteArray> utf8 = convert("UTF-8", m_iconvName, bytes))
        return QString::fromUtf8(*utf8);
    return std::nullopt;
}

} // namespace pelidor
