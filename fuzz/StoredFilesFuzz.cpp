// The program's stored files can be edited by hand, cut short or replaced by anything. Feeds
// arbitrary bytes to the decoders of "connections.json", a query-history file and "session.json":
// they must either throw DecodingError or give a value that is written and read back unchanged.
// Seeds: any of these files (the tests write them), or just "{}" and "[]".
#include "core/models/QueryHistoryEntry.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/SessionSnapshot.h"
#include "core/util/DecodingError.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "fuzz/FuzzCheck.h"

#include <QJsonArray>

#include <cstdint>
#include <cstdlib>

using namespace pelidor;

namespace {

using fuzz::check;

ConnectionsStore::Document connections(const QByteArray &data)
{
    return ConnectionsStore::Document::fromJson(JsonReader::parseObject(data));
}

// As the history store reads its file: an array of entries, one bad entry spoils the file.
QList<QueryHistoryEntry> history(const QByteArray &data)
{
    const QJsonArray array = JsonReader::parseArray(data);
    QList<QueryHistoryEntry> entries;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, {QString::number(i)}, {});
        entries.append(QueryHistoryEntry::fromJson(JsonReader(array.at(i).toObject(), {QString::number(i)})));
    }
    return entries;
}

QByteArray written(const ConnectionsStore::Document &document)
{
    return writeJson(document.toJson(), JsonStyle::Pretty);
}

QByteArray written(const QList<QueryHistoryEntry> &entries)
{
    QJsonArray array;
    for (const QueryHistoryEntry &entry : entries)
        array.append(entry.toJson());
    return writeJson(array, JsonStyle::Compact);
}

QByteArray written(const SessionSnapshot &snapshot)
{
    return snapshot.toJsonData();
}

// What decodes is written, and what is written decodes to the same value.
template <typename Decode>
void roundTrip(const QByteArray &data, Decode decode)
{
    try {
        const auto value = decode(data);
        const QByteArray text = written(value);
        check(decode(text) == value);
    } catch (const DecodingError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip(bytes, connections);
    roundTrip(bytes, history);
    roundTrip(bytes, SessionSnapshot::fromJsonData);
    return 0;
}
