// The libpq version number as the About alert names it.

#include "core/postgres/LibpqVersion.h"

#include <gtest/gtest.h>

using namespace pelidor;

TEST(LibpqVersionTest, NumbersReadAsTheirEraWritesThem)
{
    // From 10 on the number is major * 10000 + minor, so 150013 is 15.13. Earlier ones have three
    // parts of two digits: 90624 is 9, 06 and 24. The value 100000 is the border.
    const QList<std::pair<int, const char *>> cases{{160002, "16.2"},
                                                    {100000, "10.0"},
                                                    {150013, "15.13"},
                                                    {90624, "9.6.24"},
                                                    {90400, "9.4.0"}};
    for (const auto &[number, text] : cases)
        EXPECT_EQ(libpqVersionText(number), QString::fromLatin1(text)) << number;
}
