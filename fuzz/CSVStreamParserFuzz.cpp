// CSV files come from anywhere. Decoding and parsing must never crash, and must give the same
// rows however the bytes are cut into chunks (the import reads 256 KiB at a time, so a cut can
// fall inside a UTF-8 sequence, between CR and LF, or between a character and its combining
// mark).
#include "core/importexport/CSVStreamParser.h"
#include "core/importexport/UTF8StreamDecoder.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <optional>
#include <cstdlib>

using namespace pelidor;

namespace {

using fuzz::check;

struct Parsed {
    QList<CSVRow> rows;
    std::optional<UTF8StreamDecoder::Fault> fault;

    friend bool operator==(const Parsed &, const Parsed &) = default;
};

// The rows of the bytes, read in pieces whose sizes cycle through `sizes` (a size of 0 reads the
// rest at once), and where they stopped being text when the decoder stops there.
Parsed parse(QByteArrayView bytes, const QString &delimiter, const uint8_t *sizes, int sizeCount,
             UTF8StreamDecoder::IllFormed illFormed)
{
    UTF8StreamDecoder decoder(UTF8StreamDecoder::ByteOrderMark::Keep, illFormed);
    CSVStreamParser parser(delimiter, QStringLiteral("\""));
    QList<CSVRow> rows;
    qsizetype at = 0;
    for (int i = 0; at < bytes.size(); ++i) {
        const qsizetype size = sizes[i % sizeCount] == 0 ? bytes.size() - at : sizes[i % sizeCount];
        const qsizetype length = std::min(size, bytes.size() - at);
        const QString text = decoder.decode(bytes.sliced(at, length));
        check(decoder.pending().size() <= 3);
        rows.append(parser.consume(text));
        at += length;
    }
    rows.append(parser.consume(decoder.finish()));
    rows.append(parser.finish());
    return {rows, decoder.fault()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const QString delimiters[] = {QStringLiteral(","), QStringLiteral(";"),      QStringLiteral("\t"),
                                  QStringLiteral("|"), QStringLiteral("\u0301"), QStringLiteral("Ж")};
    const QString &delimiter = delimiters[data[0] % std::size(delimiters)];
    const uint8_t *sizes = data + 1;
    const QByteArrayView bytes(data + 4, qsizetype(size - 4));

    const uint8_t whole = 0;
    const QList<CSVRow> expected = parse(bytes, delimiter, &whole, 1, UTF8StreamDecoder::IllFormed::Repair).rows;
    check(parse(bytes, delimiter, sizes, 3, UTF8StreamDecoder::IllFormed::Repair).rows == expected);
    // Stopping at the first fault: the same rows and the same fault however the bytes are cut.
    const Parsed stopped = parse(bytes, delimiter, &whole, 1, UTF8StreamDecoder::IllFormed::Stop);
    check(parse(bytes, delimiter, sizes, 3, UTF8StreamDecoder::IllFormed::Stop) == stopped);
    check(stopped.fault.has_value() || stopped.rows == expected);

    // The decoded text cut at every position of a small stretch, straight into the parser.
    const QString text = UTF8StreamDecoder::decodeRepairing(bytes);
    const qsizetype step = std::max<qsizetype>(1, text.size() / 16);
    for (qsizetype cut = 0; cut <= text.size(); cut += step) {
        CSVStreamParser parser(delimiter, QStringLiteral("\""));
        QList<CSVRow> rows = parser.consume(QStringView(text).first(cut));
        rows.append(parser.consume(QStringView(text).sliced(cut)));
        rows.append(parser.finish());
        check(rows == expected);
    }
    return 0;
}
