#include "core/importexport/CSVStreamParser.h"
#include "core/importexport/ImportRunner.h"
#include "core/importexport/UTF8StreamDecoder.h"

#include <benchmark/benchmark.h>

using namespace pelidor;

namespace {

constexpr qsizetype fileSize = 32 * 1024 * 1024;

// A CSV file of `fileSize` bytes made of the row repeated.
QByteArray fileOf(const QByteArray &row)
{
    QByteArray bytes;
    bytes.reserve(fileSize + row.size());
    while (bytes.size() < fileSize)
        bytes += row;
    return bytes;
}

// Decodes and parses the file in the import runner's chunks, as the runner does (argument 1: the
// decoder stops at a fault and counts lines meanwhile) or repairing ill-formed bytes (0).
void decodeAndParse(benchmark::State &state, const QByteArray &bytes)
{
    const auto illFormed = state.range(0) == 1 ? UTF8StreamDecoder::IllFormed::Stop
                                               : UTF8StreamDecoder::IllFormed::Repair;
    qint64 rows = 0;
    for (auto _ : state) {
        UTF8StreamDecoder decoder(UTF8StreamDecoder::ByteOrderMark::Drop, illFormed);
        CSVStreamParser parser(QStringLiteral(","), QStringLiteral("\""));
        for (qsizetype at = 0; at < bytes.size(); at += ImportRunner::readChunkSize) {
            const qsizetype length = std::min<qsizetype>(ImportRunner::readChunkSize, bytes.size() - at);
            rows += parser.consume(decoder.decode(QByteArrayView(bytes).sliced(at, length))).size();
        }
        rows += parser.consume(decoder.finish()).size();
        rows += parser.finish().size();
    }
    benchmark::DoNotOptimize(rows);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// About 100 bytes a row, like the import benchmark's file: numbers, a hash, a date, a quoted
// text with a comma and a doubled quote, and an empty field.
void BM_DecodeAndParseASCII(benchmark::State &state)
{
    decodeAndParse(state, fileOf("123456,5f4dcc3b5aa765d61d8327deb882cf99,4242.5,2024-05-06 07:08:09+00,t,"
                                 "\"a note, \"\"quoted\"\"\",\r\n"));
}

void BM_DecodeAndParseMultiByte(benchmark::State &state)
{
    decodeAndParse(state, fileOf("123456,Größenänderung,Ελληνικά κείμενο,\"日本語のテキスト, 引用\",😀🇫🇷\n"));
}

} // namespace

BENCHMARK(BM_DecodeAndParseASCII)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndParseMultiByte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
