/*
 * Feeds CSV texts and raw bytes through the parser and the UTF-8 decoder and compares rows, text
 * and faults with expected values. Table cases go through parseBytes, which takes the bytes,
 * optional cut positions and an optional delimiter; other tests drive the parser or decoder
 * directly. Both keep state between calls, so pieces must come in order and finish() must follow
 * the last one to give out what is still held.
 */
#include "ImportTestSupport.h"

#include "core/importexport/CSVStreamParser.h"
#include "core/importexport/UTF8StreamDecoder.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

struct ParseCase {
    const char *name;
    const char *text;
    QList<CSVRow> expected;
};

} // namespace

TEST(CSVStreamParserTest, RowsAndFields)
{
    // A field is NULL only when nothing, not even quotes, was written for it: "c," ends as c and
    // NULL, but a,"",b has an empty string in the middle. A quote opens a field only as its first
    // character, so a leading blank turns the quotes into text and the comma between them splits.
    const ParseCase cases[] = {
        {"empty input", "", {}},
        {"unquoted empty fields are NULL", "a,,b\nc,\n", {{f("a"), null, f("b")}, {f("c"), null}}},
        {"quoted empty field is the empty string", "a,\"\",b", {{f("a"), f(""), f("b")}}},
        {"an empty line is one NULL field", "a\n\nb\n", {{f("a")}, {null}, {f("b")}}},
        {"doubled quote", "\"a\"\"b\"", {{f("a\"b")}}},
        {"quote inside an unquoted field is text", "ab\"c,d", {{f("ab\"c"), f("d")}}},
        {"text after a closing quote is appended", "\"ab\"cd", {{f("abcd")}}},
        {"blank after a closing quote", "\"ab\" ,x", {{f("ab "), f("x")}}},
        {"quote after a blank opens nothing", " \"a,b\"", {{f(" \"a"), f("b\"")}}},
        {"NULL and blanks are ordinary text", "NULL,  ", {{f("NULL"), f("  ")}}},
        {"CR LF, LF and lone CR end rows", "a\r\nb\nc\rd", {{f("a")}, {f("b")}, {f("c")}, {f("d")}}},
        {"two CRs are two rows", "a\r\rb", {{f("a")}, {null}, {f("b")}}},
        {"CR LF inside quotes becomes LF", "\"x\r\ny\",z", {{f("x\ny"), f("z")}}},
        {"lone CR inside quotes stays", "\"x\ry\"", {{f("x\ry")}}},
        {"CR at the end inside quotes stays", "\"x\r", {{f("x\r")}}},
        {"delimiter and LF inside quotes", "\"a,b\nc\",d\n", {{f("a,b\nc"), f("d")}}},
        {"trailing line break adds no row", "a,b\n", {{f("a"), f("b")}}},
        {"last row without a line break", "a\nb,c", {{f("a")}, {f("b"), f("c")}}},
        {"only two quotes", "\"\"", {{f("")}}},
        {"unterminated quote keeps its text", "a,\"bc\nd", {{f("a"), f("bc\nd")}}},
        {"lone quote at the end", "a,\"", {{f("a"), f("")}}},
        {"rows of different lengths", "a,b,c\nd\n", {{f("a"), f("b"), f("c")}, {f("d")}}},
        {"byte-order mark is part of the first field", "\xEF\xBB\xBFid,x", {{u"\uFEFFid"_qs, f("x")}}},
        {"delimiter with a combining mark is text",
         "a,\xCC\x81"
         "b,c",
         {{f("a,\xCC\x81"
             "b"),
           f("c")}}},
        {"quote with a combining mark opens nothing", "\"\xCC\x81x\",y", {{f("\"\xCC\x81x\""), f("y")}}},
        {"non-ASCII text", "名前,Ünïcode\n😀,\"x,😀\"", {{f("名前"), f("Ünïcode")}, {f("😀"), f("x,😀")}}},
    };
    for (const ParseCase &c : cases) {
        const QList<CSVRow> rows = parseBytes(QByteArray(c.text));
        EXPECT_EQ(rows, c.expected) << c.name << ": " << dump(rows);
    }
}

TEST(CSVStreamParserTest, RowsComeOutAsTheirLineEndArrives)
{
    CSVStreamParser parser(QStringLiteral(";"), QStringLiteral("\""));
    EXPECT_EQ(parser.consume(u"a;b"), QList<CSVRow>{});
    // CR ends the row at once; the parser does not wait to see whether an LF follows.
    EXPECT_EQ(parser.consume(u"\r"), (QList<CSVRow>{{f("a"), f("b")}}));
    // The LF of a CR LF cut between two pieces is dropped, not a second row end.
    EXPECT_EQ(parser.consume(u"\nc\n\""), (QList<CSVRow>{{f("c")}}));
    // The quote that ended the previous piece opened this field. The next two are a doubled quote
    // and give one, x is text, and the last quote closes the field. No line end has come, so the
    // row waits for finish().
    EXPECT_EQ(parser.consume(u"\"\"x\""), QList<CSVRow>{});
    EXPECT_EQ(parser.finish(), (QList<CSVRow>{{f("\"x")}}));
    EXPECT_EQ(parser.finish(), QList<CSVRow>{});
}

TEST(CSVStreamParserTest, TabAndOtherDelimiters)
{
    // The empty list means no cuts. With a tab as delimiter the comma is text, and the quoted tab
    // does not split, which leaves three fields.
    EXPECT_EQ(parseBytes("a\tb,c\t\"d\te\"", {}, QStringLiteral("\t")), (QList<CSVRow>{{f("a"), f("b,c"), f("d\te")}}));
    EXPECT_EQ(parseBytes("a|b", {}, QStringLiteral("|")), (QList<CSVRow>{{f("a"), f("b")}}));
    EXPECT_EQ(parseBytes("aЖb", {}, QStringLiteral("Ж")), (QList<CSVRow>{{f("a"), f("b")}}));
}

namespace {

struct DecodeCase {
    const char *name;
    QByteArray bytes;
    QString expected;
};

} // namespace

TEST(UTF8StreamDecoderTest, RepairsEachMaximalIllFormedPart)
{
    // One U+FFFD stands for the longest part that could still have begun a valid sequence, or else
    // for a single byte. E2 82 at the end is such a part and gives one; ED cannot be followed by
    // A0, so ED A0 80 gives three.
    const DecodeCase cases[] = {
        {"ASCII", "plain text, longer than eight bytes", u"plain text, longer than eight bytes"_qs},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"é€😀"_qs},
        // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
        {"standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"_qs},
        {"overlong form",
         "\xC0\xAF"
         "x",
         u"\uFFFD\uFFFDx"_qs},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"_qs},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"_qs},
        {"F5 and above", "\xF5\xFF", u"\uFFFD\uFFFD"_qs},
        {"sequence cut by the end", "ab\xE2\x82", u"ab\uFFFD"_qs},
        {"NUL is a character", QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
    };
    for (const DecodeCase &c : cases) {
        UTF8StreamDecoder decoder;
        const QString text = decoder.decode(c.bytes) + decoder.finish();
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// Stopping at the first fault: the text before it comes out, nothing after it, and the fault
// names its line and bytes, however the bytes are cut.
TEST(UTF8StreamDecoderTest, StopsAtTheFirstFaultNamingItsLine)
{
    using Fault = UTF8StreamDecoder::Fault;
    const struct {
        const char *name;
        QByteArray bytes;
        QString text;
        std::optional<Fault> fault;
    } cases[] = {
        {"well-formed", "a,é\n€,😀\n", u"a,é\n€,😀\n"_qs, std::nullopt},
        {"a byte-order mark is text", "\xEF\xBB\xBFid", u"\uFEFFid"_qs, std::nullopt},
        {"Latin-1 on line 2", "id\ncaf\xE9\nx\n", u"id\ncaf"_qs, Fault{2, "\xE9"}},
        {"CR LF ends one line", "a\r\nb\r\n\xFF", u"a\r\nb\r\n"_qs, Fault{3, "\xFF"}},
        {"a lone CR ends one", "a\rb\r\r\xFF", u"a\rb\r\r"_qs, Fault{4, "\xFF"}},
        {"breaks inside quotes count", "\"a\nb\"\n\"\xFF", u"\"a\nb\"\n\""_qs, Fault{3, "\xFF"}},
        {"NUL", QByteArray("ab\0c", 4), u"ab"_qs, Fault{1, QByteArray(1, '\0')}},
        {"NUL after eight ASCII bytes", QByteArray("abcdefghij\0", 11), u"abcdefghij"_qs, Fault{1, QByteArray(1, '\0')}},
        {"stray continuation byte", "ab\x80", u"ab"_qs, Fault{1, "\x80"}},
        {"sequence broken by ASCII", "\xE2\x82(", u""_qs, Fault{1, "\xE2\x82"}},
        {"overlong form", "\xC0\xAF", u""_qs, Fault{1, "\xC0"}},
        {"encoded surrogate", "x\xED\xA0\x80", u"x"_qs, Fault{1, "\xED"}},
        {"sequence cut by the end", "a\nb\xF0\x9F\x98", u"a\nb"_qs, Fault{2, "\xF0\x9F\x98"}},
    };
    for (const auto &c : cases) {
        // Both ends are included, so either piece may be empty, and cuts also fall between CR and
        // LF and inside sequences. The line count and held bytes must carry over.
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            // In Stop mode a NUL is a fault, whereas the repairing decoder of the previous test
            // passes it on as a character.
            UTF8StreamDecoder decoder(UTF8StreamDecoder::ByteOrderMark::Keep, UTF8StreamDecoder::IllFormed::Stop);
            QString text = decoder.decode(c.bytes.first(cut));
            text += decoder.decode(c.bytes.sliced(cut));
            // Until finish() a sequence cut short looks the same as one still arriving, so fault()
            // is read only after it.
            text += decoder.finish();
            EXPECT_EQ(text, c.text) << c.name << ", cut at " << cut;
            EXPECT_EQ(decoder.fault(), c.fault) << c.name << ", cut at " << cut;
            if (c.fault)
                EXPECT_EQ(decoder.decode("more"), u""_qs) << c.name; // nothing after the fault
        }
    }
}

TEST(UTF8StreamDecoderTest, HoldsBackOnlyAnIncompleteSequence)
{
    const struct {
        QByteArray bytes;
        // How many leading bytes can be decoded without waiting for more. After the a, F0 9F 98 is
        // three bytes of a four-byte sequence, so the count is 1; with 80 added it is 5.
        qsizetype expected;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3", 1},
        {"a\xE2\x82", 1},
        {"a\xF0\x9F\x98", 1},
        {"a\xF0\x9F\x98\x80", 5},
        {"a\xE2\x82\xAC", 4},
        {"\x80\x80\x80\x80", 4}, // stray continuation bytes are not held back
        {"a\xF8", 1},            // F8-FF count as four-byte leads
        {"a\xC0", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UTF8StreamDecoder::completePrefixCount(c.bytes), c.expected) << c.bytes.toHex().toStdString();

    UTF8StreamDecoder decoder;
    // The emoji F0 9F 98 80 comes in three pieces: two bytes are held, the third still yields no
    // text, and 80 releases the character together with the y.
    EXPECT_EQ(decoder.decode("x\xF0\x9F"), u"x"_qs);
    EXPECT_EQ(decoder.pending(), QByteArray("\xF0\x9F"));
    EXPECT_EQ(decoder.decode("\x98"), u""_qs);
    EXPECT_EQ(decoder.decode("\x80y"), u"😀y"_qs);
    EXPECT_TRUE(decoder.pending().isEmpty());
    EXPECT_EQ(decoder.finish(), u""_qs);
}

// Every file of a small corpus gives the same rows whether it is read whole, cut once at every
// byte, or cut into pieces of every small size.
TEST(CSVStreamParserTest, SameRowsHoweverTheBytesAreCut)
{
    // Texts in which a cut could change the result: CR LF inside and outside quotes, doubled
    // quotes, a combining mark that turns the delimiter or quote before it into text, and whole or
    // broken multi-byte sequences.
    const QByteArray corpus[] = {
        "id,name\r\n1,\"a\r\nb\"\r\n2,\"x\"\"y\"\r\n",
        "a\rb\r\"c\rd\"\r\r\n",
        "\xEF\xBB\xBF"
        "col\n\"\"\n\n",
        "é,\xCC\x81,\"\xCC\x81\",x\xCC\x81\n",
        "🇺🇸,🇫🇷🇩,👩\xE2\x80\x8D💻,\xD8\x80,x\n",
        "bad \xE2\x82 utf8 \xF0\x9F\x98,\xC3\n",
        "\"unterminated, \r",
        "Ж;Ж\r\n\"Ж\"\"\";x",
    };
    for (const QByteArray &bytes : corpus) {
        // The uncut read is the reference, so this test proves only that cuts change nothing;
        // RowsAndFields checks the rows themselves.
        const QList<CSVRow> whole = parseBytes(bytes);
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            EXPECT_EQ(parseBytes(bytes, {cut}), whole) << dump(whole) << " cut at " << cut;
        for (qsizetype size = 1; size <= 4; ++size) {
            QList<qsizetype> cuts;
            // Cuts stay below the size, so no piece is empty: 10 bytes in pieces of 4 are cut at 4
            // and 8, giving 4, 4 and 2.
            for (qsizetype at = size; at < bytes.size(); at += size)
                cuts.append(at);
            EXPECT_EQ(parseBytes(bytes, cuts), whole) << dump(whole) << " pieces of " << size;
        }
    }
}

TEST(UTF8StreamDecoderTest, DropsOneLeadingByteOrderMarkWhenAsked)
{
    // Of two marks in a row only the first may go. Cuts at 1 and 2 split that mark, and the cut at
    // 0 shows that an empty piece does not use up the drop.
    const QByteArray bytes = "\xEF\xBB\xBF\xEF\xBB\xBFid";
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        UTF8StreamDecoder decoder(UTF8StreamDecoder::ByteOrderMark::Drop);
        QString text = decoder.decode(bytes.first(cut));
        text += decoder.decode(bytes.sliced(cut));
        text += decoder.finish();
        EXPECT_EQ(text, u"\uFEFFid"_qs) << "cut at " << cut;
    }
    UTF8StreamDecoder decoder(UTF8StreamDecoder::ByteOrderMark::Drop);
    EXPECT_EQ(decoder.decode("x\xEF\xBB\xBF"), u"x\uFEFF"_qs);
}
