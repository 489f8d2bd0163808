#include "core/models/ConnectionSections.h"

#include <gtest/gtest.h>

using namespace pelidor;
using SectionID = ConnectionSections::SectionID;

namespace {

// Connections named by letter; upper case is pinned.
QList<ConnectionConfig> list(const char *names)
{
    QList<ConnectionConfig> configs;
    for (const char *c = names; *c; ++c) {
        ConnectionConfig config;
        config.id = QUuid::createUuid();
        config.name = QString(QLatin1Char(*c));
        config.isPinned = QChar(QLatin1Char(*c)).isUpper();
        configs.append(config);
    }
    return configs;
}

QString names(const QList<ConnectionConfig> &configs)
{
    QString text;
    for (const auto &config : configs)
        text += config.name;
    return text;
}

} // namespace

TEST(ConnectionSectionsTest, BuildKeepsEachSectionsOrder)
{
    const auto sections = ConnectionSections::build(list("aBcDeF"));
    EXPECT_EQ(names(sections.pinned), QStringLiteral("BDF"));
    EXPECT_EQ(names(sections.ungrouped), QStringLiteral("ace"));
    EXPECT_EQ(ConnectionSections::build({}), ConnectionSections());
    EXPECT_EQ(ConnectionSections::sectionID(list("A")[0]), SectionID::Pinned);
    EXPECT_EQ(ConnectionSections::sectionID(list("a")[0]), SectionID::Ungrouped);
}

TEST(ConnectionSectionsTest, ApplyingMove)
{
    const struct {
        const char *name;
        const char *before;
        SectionID section;
        QSet<qint64> offsets;
        qint64 destination;
        const char *after;
    } cases[] = {
        {"no offsets", "aBcDe", SectionID::Ungrouped, {}, 2, "aBcDe"},
        {"first before the last", "abc", SectionID::Ungrouped, {0}, 2, "bac"},
        {"first to the end", "abc", SectionID::Ungrouped, {0}, 3, "bca"},
        {"last to the start", "abc", SectionID::Ungrouped, {2}, 0, "cab"},
        {"onto itself", "abc", SectionID::Ungrouped, {1}, 1, "abc"},
        {"beyond the end", "abc", SectionID::Ungrouped, {0}, 99, "bca"},
        {"negative destination", "abc", SectionID::Ungrouped, {2}, -5, "cab"},
        {"several keep their order", "abcde", SectionID::Ungrouped, {0, 3}, 2, "badce"},
        {"offsets beyond the section ignored", "abc", SectionID::Ungrouped, {1, 7}, 0, "bac"},
        // Interleaved sections: pinned rows keep their slots.
        {"ungrouped around pinned", "aBcDe", SectionID::Ungrouped, {0}, 3, "cBeDa"},
        {"pinned around ungrouped", "aBcDeF", SectionID::Pinned, {2}, 0, "aFcBeD"},
        {"empty section", "ab", SectionID::Pinned, {0}, 0, "ab"},
    };
    for (const auto &c : cases) {
        const auto before = list(c.before);
        const auto after = ConnectionSections::applyingMove(before, c.section, c.offsets, c.destination);
        EXPECT_EQ(names(after), QString::fromLatin1(c.after)) << c.name;
    }
}

TEST(ConnectionSectionsTest, DuplicateName)
{
    const auto name = [](const char *n, QStringList existing) {
        return ConnectionSections::duplicateName(QString::fromUtf8(n), existing);
    };
    EXPECT_EQ(name("A", {QStringLiteral("A")}), QStringLiteral("A copy"));
    EXPECT_EQ(name("A", {QStringLiteral("A"), QStringLiteral("A copy"), QStringLiteral("A copy 2")}),
              QStringLiteral("A copy 3"));
    EXPECT_EQ(name("A", {QStringLiteral("A copy"), QStringLiteral("A copy 3")}), QStringLiteral("A copy 2"));
    EXPECT_EQ(name("A", {QStringLiteral("a copy")}), QStringLiteral("A copy"));
    EXPECT_EQ(name("", {}), QStringLiteral(" copy"));
}
