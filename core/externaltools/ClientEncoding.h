#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace pelidor {

// An encoding a PostgreSQL session may use for what it sends the client (client_encoding), and
// its conversions to and from text through the C library's iconv. MULE_INTERNAL, which iconv
// does not know, is left out; SQL_ASCII converts nothing, so its bytes are whatever the
// database holds.
class ClientEncoding
{
public:
    // Every encoding a session may choose, UTF-8 first. Where one encoding holds another
    // (GB18030 ⊃ GBK ⊃ EUC_CN, UHC ⊃ EUC_KR, KOI8U ⊃ KOI8R's letters), the larger comes
    // first, so that bytes both spell alike are read by the one that reads more.
    static std::span<const ClientEncoding> all();

    // The encoding PostgreSQL reads the name as, in any of the spellings the server takes
    // ("win1251", "Windows-1251", "koi8", "unicode"); nothing for one that is not among them.
    static const ClientEncoding *named(QByteArrayView name);

    // PostgreSQL's name of it ("WIN1251").
    const char *name() const { return m_name; }

    // The text in this encoding; nothing when it holds a character the encoding lacks.
    std::optional<QByteArray> encode(QStringView text) const;
    // The text of bytes in this encoding; nothing when they are not valid in it.
    std::optional<QString> decode(QByteArrayView bytes) const;

    constexpr ClientEncoding(const char *name, const char *iconvName) : m_name(name), m_iconvName(iconvName) {}

private:
    const char *m_name;
    const char *m_iconvName;
};

} // namespace pelidor
