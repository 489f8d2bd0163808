/*
 * Maps PostgreSQL's numeric type identifiers to display names and tells which types the driver
 * turns into typed values. The two public functions are independent lookups over compile-time
 * switches: they share no state, need no call order and query no server. One always yields some
 * text, falling back to the number itself, while the other answers false for whatever it does not
 * list. Having a name therefore says nothing about being decoded: 790 is named MONEY, yet
 * hasTypedDecoding returns false for it.
 */
#include "core/postgres/PostgresTypes.h"

namespace pelidor::PostgresTypes {

namespace {

// Returns a string literal, so the pointer stays valid for the program's lifetime and must not be
// freed, or null for an identifier not listed. Keep the names plain ASCII, since typeName reads
// them as Latin-1. An identifier can appear only once in the switch, scalar or array, because a
// duplicate case does not compile.
const char *knownName(quint32 oid)
{
    switch (oid) {
    case 16:
        return "BOOLEAN";
    case 17:
        return "BYTEA";
    // PostgreSQL's internal single-byte "char", not the SQL type character(n), which is 1042 below
    // and shows as BPCHAR.
    case 18:
        return "CHAR";
    case 19:
        return "NAME";
    case 20:
        return "BIGINT";
    case 21:
        return "SMALLINT";
    case 22:
        return "INT2VECTOR";
    case 23:
        return "INTEGER";
    case 24:
        return "REGPROC";
    case 25:
        return "TEXT";
    case 26:
        return "OID";
    case 27:
        return "TID";
    case 28:
        return "XID";
    case 29:
        return "CID";
    case 30:
        return "OIDVECTOR";
    case 114:
        return "JSON";
    case 142:
        return "XML";
    case 194:
        return "PG_NODE_TREE";
    case 600:
        return "POINT";
    case 601:
        return "LSEG";
    case 602:
        return "PATH";
    case 603:
        return "BOX";
    case 604:
        return "POLYGON";
    case 628:
        return "LINE";
    case 650:
        return "CIDR";
    case 700:
        return "REAL";
    case 701:
        return "DOUBLE PRECISION";
    case 718:
        return "CIRCLE";
    case 774:
        return "MACADDR8";
    case 790:
        return "MONEY";
    case 829:
        return "MACADDR";
    case 869:
        return "INET";
    case 1033:
        return "ACLITEM";
    case 1042:
        return "BPCHAR";
    case 1043:
        return "VARCHAR";
    case 1082:
        return "DATE";
    case 1083:
        return "TIME";
    case 1114:
        return "TIMESTAMP";
    case 1184:
        return "TIMESTAMPTZ";
    case 1186:
        return "INTERVAL";
    case 1266:
        return "TIMETZ";
    case 1560:
        return "BIT";
    case 1562:
        return "VARBIT";
    case 1700:
        return "NUMERIC";
    case 1790:
        return "REFCURSOR";
    case 2202:
        return "REGPROCEDURE";
    case 2203:
        return "REGOPER";
    case 2204:
        return "REGOPERATOR";
    case 2205:
        return "REGCLASS";
    case 2206:
        return "REGTYPE";
    case 2249:
        return "RECORD";
    case 2275:
        return "CSTRING";
    case 2278:
        return "VOID";
    case 2950:
        return "UUID";
    case 3220:
        return "PG_LSN";
    case 3614:
        return "TSVECTOR";
    case 3615:
        return "TSQUERY";
    case 3734:
        return "REGCONFIG";
    case 3802:
        return "JSONB";
    case 3904:
        return "INT4RANGE";
    case 3906:
        return "NUMRANGE";
    case 3908:
        return "TSRANGE";
    case 3910:
        return "TSTZRANGE";
    case 3912:
        return "DATERANGE";
    case 3926:
        return "INT8RANGE";
    case 4072:
        return "JSONPATH";
    case 4089:
        return "REGNAMESPACE";
    case 4096:
        return "REGROLE";
    // arrays
    case 143:
        return "XML[]";
    // Array identifiers follow no formula from their element's: JSON is 114 and its array 199,
    // JSONB is 3802 and its array 3807. Each array therefore needs its own case, and a named
    // element does not imply a named array: 3906 is NUMRANGE, but 3907 reaches the default.
    case 199:
        return "JSON[]";
    case 651:
        return "CIDR[]";
    case 791:
        return "MONEY[]";
    case 1000:
        return "BOOLEAN[]";
    case 1001:
        return "BYTEA[]";
    case 1002:
        return "CHAR[]";
    case 1003:
        return "NAME[]";
    case 1005:
        return "SMALLINT[]";
    case 1007:
        return "INTEGER[]";
    case 1008:
        return "REGPROC[]";
    case 1009:
        return "TEXT[]";
    case 1014:
        return "BPCHAR[]";
    case 1015:
        return "VARCHAR[]";
    case 1016:
        return "BIGINT[]";
    case 1017:
        return "POINT[]";
    case 1021:
        return "REAL[]";
    case 1022:
        return "DOUBLE PRECISION[]";
    case 1028:
        return "OID[]";
    case 1034:
        return "ACLITEM[]";
    case 1040:
        return "MACADDR[]";
    case 1041:
        return "INET[]";
    case 1115:
        return "TIMESTAMP[]";
    case 1182:
        return "DATE[]";
    case 1183:
        return "TIME[]";
    case 1185:
        return "TIMESTAMPTZ[]";
    case 1187:
        return "INTERVAL[]";
    case 1231:
        return "NUMERIC[]";
    case 1270:
        return "TIMETZ[]";
    case 1561:
        return "BIT[]";
    case 1563:
        return "VARBIT[]";
    case 2211:
        return "REGTYPE[]";
    case 2287:
        return "RECORD[]";
    case 2951:
        return "UUID[]";
    case 3807:
        return "JSONB[]";
    case 3905:
        return "INT4RANGE[]";
    case 3927:
        return "INT8RANGE[]";
    // Null rather than an empty string lets typeName tell an unlisted type apart and put its
    // number in the text.
    default:
        return nullptr;
    }
}

} // namespace

QString typeName(quint32 oid)
{
    if (const char *name = knownName(oid))
        return QString::fromLatin1(name);
    // Keeps the identifier in decimal so that the type can still be looked up: 3907 gives "UNKNOWN
    // 3907", and 0 gives "UNKNOWN 0".
    return QStringLiteral("UNKNOWN ") + QString::number(oid);
}

// Since the answer also steers whether a result arrives in binary, add a type here only together
// with a decoder that reads its binary form.
bool hasTypedDecoding(quint32 oid)
{
    switch (oid) {
    case Bool:
    case Bytea:
    case Name:
    case Int8:
    case Int2:
    case Int4:
    case Text:
    case Json:
    case Float4:
    case Float8:
    case Bpchar:
    case Varchar:
    case Date:
    case Timestamp:
    case Timestamptz:
    case Numeric:
    case Uuid:
    case Jsonb:
        return true;
    // Named types can land here too, such as TIME (1083) and every array, including TextArray
    // (1009), although that one has a constant in the header.
    default:
        return false;
    }
}

} // namespace pelidor::PostgresTypes
