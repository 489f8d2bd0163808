#pragma once

#include <QString>

namespace pelidor {

// The built-in PostgreSQL types the driver binds and decodes, by their fixed identifiers, and
// the upper-case SQL names of result column types.
namespace PostgresTypes {

inline constexpr quint32 Unspecified = 0; // let the server infer the parameter's type
inline constexpr quint32 Bool = 16;
inline constexpr quint32 Bytea = 17;
inline constexpr quint32 Name = 19;
inline constexpr quint32 Int8 = 20;
inline constexpr quint32 Int2 = 21;
inline constexpr quint32 Int4 = 23;
inline constexpr quint32 Text = 25;
inline constexpr quint32 Json = 114;
inline constexpr quint32 Float4 = 700;
inline constexpr quint32 Float8 = 701;
inline constexpr quint32 Bpchar = 1042;
inline constexpr quint32 Varchar = 1043;
inline constexpr quint32 Date = 1082;
inline constexpr quint32 Timestamp = 1114;
inline constexpr quint32 Timestamptz = 1184;
inline constexpr quint32 Numeric = 1700;
inline constexpr quint32 Uuid = 2950;
inline constexpr quint32 Jsonb = 3802;
inline constexpr quint32 TextArray = 1009;

// "INTEGER", "TIMESTAMPTZ", "SMALLINT[]", ...; "UNKNOWN " and the identifier for a type
// without a name here (extension types, domains, enums, composites).
QString typeName(quint32 oid);
// Whether cells of the type decode to a typed value (not `unsupported`); results whose columns
// all do are received in the binary format.
bool hasTypedDecoding(quint32 oid);

} // namespace PostgresTypes

} // namespace pelidor
