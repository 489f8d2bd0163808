#include "core/models/GridCell.h"

#include <QTextBoundaryFinder>

namespace pelidor {

std::optional<QString> truncatedToGraphemes(const QString &text, int cap)
{
    if (text.size() <= cap)
        return std::nullopt; // never more clusters than UTF-16 units
    if (cap <= 0)
        return QString();
    // QTextBoundaryFinder segments all of its text when it is made, so it is given growing
    // prefixes. A boundary inside a prefix is one of the whole text as long as the character
    // after it is whole: the rules look back arbitrarily far but ahead only one character.
    // The prefix's own end is no evidence, and a prefix never ends inside a surrogate pair.
    qsizetype window = qsizetype(cap) * 4 + 16;
    for (;;) {
        qsizetype length = std::min(window, text.size());
        if (length < text.size() && text.at(length - 1).isHighSurrogate())
            ++length;
        const bool whole = length == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), length);
        int clusters = 0;
        qsizetype cut = -1;
        while (finder.toNextBoundary() != -1) {
            if (!whole && finder.position() >= length)
                break;
            ++clusters;
            if (clusters == cap)
                cut = finder.position();
            if (clusters > cap)
                return text.left(cut);
        }
        if (whole)
            return std::nullopt;
        window *= 2;
    }
}

GridCell GridCell::make(const DBValue &value, int textCap, int byteCap)
{
    switch (value.kind()) {
    case DBValue::Kind::Decimal:
    case DBValue::Kind::String:
    case DBValue::Kind::Json:
        if (auto cut = truncatedToGraphemes(value.text(), textCap)) {
            DBValue shortened = value.kind() == DBValue::Kind::Decimal ? DBValue::decimal(*cut)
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
