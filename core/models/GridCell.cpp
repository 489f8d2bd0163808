/*
 * Prepares a database value for the grid by cutting long text or bytes and hashing the result.
 * GridCell::make picks the cap by the value's kind; when it cuts, cutCell records the length and
 * digest of the whole, and otherwise the value goes in unchanged.
 */
#include "core/models/GridCell.h"

namespace pelidor {

namespace {

// Computed on the value as decoded, which is what a read of the same stored value yields again.
GridCell cutCell(DBValue shortened, const void *whole, qsizetype units, qsizetype unitSize)
{
    // qHashBits counts bytes, so a text of 2000 UTF-16 units is hashed over 4000 bytes while
    // wholeLength stays 2000.
    const size_t size = size_t(units) * size_t(unitSize);
    return {std::move(shortened), true, quint32(units), quint64(qHashBits(whole, size, QHashSeed::globalSeed()))};
}

GridCell cutCell(DBValue shortened, const QString &whole)
{
    return cutCell(std::move(shortened), whole.constData(), whole.size(), sizeof(QChar));
}

} // namespace

GridCell GridCell::make(const DBValue &value, int textCap, int byteCap)
{
    switch (value.kind()) {
    case DBValue::Kind::Decimal:
    case DBValue::Kind::String:
    case DBValue::Kind::Json:
        if (auto cut = truncatedToGraphemes(value.text(), textCap)) {
            // The shortened text keeps its kind, so a cut Decimal is still a Decimal.
            DBValue shortened = value.kind() == DBValue::Kind::Decimal  ? DBValue::decimal(*cut)
                                : value.kind() == DBValue::Kind::String ? DBValue::string(*cut)
                                                                        : DBValue::json(*cut);
            return cutCell(std::move(shortened), value.text());
        }
        break;
    case DBValue::Kind::Unsupported:
        if (value.unsupportedText()) {
            if (auto cut = truncatedToGraphemes(*value.unsupportedText(), textCap))
                return cutCell(DBValue::unsupported(value.unsupportedTypeName(), *cut), *value.unsupportedText());
        }
        break;
    case DBValue::Kind::Bytes:
        // With a byteCap of 512, 512 bytes stay whole and 513 are cut.
        if (const QByteArray &bytes = value.bytesValue(); bytes.size() > byteCap)
            return cutCell(DBValue::bytes(bytes.left(byteCap)), bytes.constData(), bytes.size(), 1);
        break;
    default:
        break;
    }
    return {value, false};
}

size_t qHash(const GridCell &cell, size_t seed) noexcept
{
    // Cells differing only in wholeLength or wholeDigest share a hash; operator== tells them
    // apart.
    return qHashMulti(seed, cell.value, cell.isTruncated);
}

} // namespace pelidor
