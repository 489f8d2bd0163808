#pragma once

#include "app/base/SymbolGlyph.h"

#include <QLatin1StringView>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelidor {

// A symbol name of the table in SymbolGlyph.h. A name written in the code is checked while
// compiling: `systemSymbol("lokc")` does not build. Names that come from data (a model's role,
// a kind's symbol) go through find().
class SymbolName
{
public:
    template <std::size_t N>
    consteval SymbolName(const char (&name)[N]) : m_index(indexOf(std::string_view(name, N - 1)))
    {}

    // The name's entry, or nothing for a name the table lacks.
    static std::optional<SymbolName> find(QStringView name)
    {
        for (std::size_t i = 0; i < symbolGlyphs.size(); ++i)
            if (view(symbolGlyphs[i].name) == name)
                return SymbolName(i);
        return std::nullopt;
    }

    QLatin1StringView name() const { return view(symbolGlyphs[m_index].name); }
    // The glyph's file under the icon set's folder, "outline/lock".
    QLatin1StringView file() const { return view(symbolGlyphs[m_index].file); }

    friend bool operator==(SymbolName, SymbolName) = default;

private:
    constexpr explicit SymbolName(std::size_t index) : m_index(index) {}

    static consteval std::size_t indexOf(std::string_view name)
    {
        for (std::size_t i = 0; i < symbolGlyphs.size(); ++i)
            if (symbolGlyphs[i].name == name)
                return i;
        // Reached only for a name missing from the table, which makes the call not a constant
        // expression: the build stops at the line that wrote the name.
        throw "unknown symbol name: add it to symbolGlyphs in app/base/SymbolGlyph.h";
    }

    static QLatin1StringView view(std::string_view text)
    {
        return QLatin1StringView(text.data(), qsizetype(text.size()));
    }

    std::size_t m_index;
};

} // namespace pelidor
