#include "core/models/GridCell.h"

namespace pelidor {

GridCell GridCell::make(const DBValue &value, int textCap, int byteCap)
{
    switch (value.kind()) {
    case DBValue::Kind::Decimal:
    case DBValue::Kind::String:
    case DBValue::Kind::Json:
        if (auto cut = truncatedToGraphemes(value.text(), textCap)) {
            DBValue shortened = value.kind() == DBValue::Kind::Decimal  ? DBValue::decimal(*cut)
                                : value.kind() == DBValue::Kind::String ? DBValue::string(*cut)
                                                                        : DBValue::json(*cut);
            return {std::move(shortened), true};
        }
        break;
    case DBValue::Kind::Unsupported:
        if (value.unsupportedText()) {
            if (auto cut = truncatedToGraphemes(*value.unsupportedText(), textCap))
                return {DBValue::unsupported(value.unsupportedTypeName(), *cut), true};
        }
        break;
    case DBValue::Kind::Bytes:
        if (value.bytesValue().size() > byteCap)
            return {DBValue::bytes(value.bytesValue().left(byteCap)), true};
        break;
    default:
        break;
    }
    return {value, false};
}

size_t qHash(const GridCell &cell, size_t seed) noexcept
{
    return qHashMulti(seed, cell.value, cell.isTruncated);
}

} // namespace pelidor
