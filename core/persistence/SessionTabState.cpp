/*
 * Turns one open tab into a JSON object and back, with the same key constants serving both
 * directions. The tab's kind is nested as an object under a single case key, and that key's
 * position in caseKeys() ties together the enum, the variant's index and the stored text. Optional
 * members are written only when set, so a missing key stands for an unset member when the tab is
 * read again.
 */
#include "core/persistence/SessionTabState.h"

#include <array>

namespace pelidor {

namespace {

// The case keys in the order of SessionTabState::Kind::Case.
const std::array<QString, 3> &caseKeys()
{
    // Both directions convert between position and Case by a plain cast, so "newTable" must sit at
    // 2 like Case::NewTable. A new case needs the same place here, in the enum and in the variant.
    static const std::array<QString, 3> keys{QStringLiteral("table"), QStringLiteral("sql"), QStringLiteral("newTable")};
    return keys;
}

const QString kSchema = QStringLiteral("schema");
const QString kName = QStringLiteral("name");

const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind");
const QString kDatabase = QStringLiteral("database");
const QString kTitle = QStringLiteral("title");
const QString kTable = QStringLiteral("table");
const QString kBoundFilePath = QStringLiteral("boundFilePath");
const QString kBoundDefinitionName = QStringLiteral("boundDefinitionName");
const QString kColor = QStringLiteral("color");

} // namespace

QString SessionTabState::Kind::schema() const
{
    if (const auto *table = std::get_if<Table>(&m_payload))
        return table->schema;
    if (const auto *newTable = std::get_if<NewTable>(&m_payload))
        return newTable->schema;
    return {};
}

QString SessionTabState::Kind::name() const
{
    if (const auto *table = std::get_if<Table>(&m_payload))
        return table->name;
    return {};
}

QJsonObject SessionTabState::Kind::toJson() const
{
    QJsonObject payload;
    switch (which()) {
    case Case::Table:
        payload.insert(kSchema, schema());
        payload.insert(kName, name());
        break;
    case Case::Sql:
        break;
    case Case::NewTable:
        payload.insert(kSchema, schema());
        break;
    }
    return QJsonObject{{caseKeys()[size_t(which())], payload}};
}

SessionTabState::Kind SessionTabState::Kind::fromJson(const JsonReader &reader)
{
    std::optional<JsonReader> payload;
    // The result is used as a position in caseKeys(): 1 becomes Case::Sql. The table cases below
    // then read their fields from the payload found under that key.
    const auto found = Case(reader.singleCaseKey(caseKeys(), &payload));
    switch (found) {
    case Case::Table:
        return table(payload->string(kSchema), payload->string(kName));
    case Case::Sql:
        return sql();
    case Case::NewTable:
        return newTable(payload->string(kSchema));
    }
    // The switch has no default, so a compiler can warn when a new case is left out; getting here
    // would be undefined behaviour.
    Q_UNREACHABLE();
}

QJsonObject SessionTabState::toJson() const
{
    QJsonObject object{{kId, uuidToJson(id)}, {kKind, kind.toJson()}, {kDatabase, database}, {kTitle, title}};
    if (table)
        object.insert(kTable, table->toJson());
    if (boundFilePath)
        object.insert(kBoundFilePath, *boundFilePath);
    if (boundDefinitionName)
        object.insert(kBoundDefinitionName, *boundDefinitionName);
    if (color)
        object.insert(kColor, *color);
    return object;
}

SessionTabState SessionTabState::fromJson(const JsonReader &reader)
{
    SessionTabState tab;
    tab.id = reader.uuid(kId);
    tab.kind = Kind::fromJson(reader.nested(kKind));
    tab.database = reader.string(kDatabase);
    tab.title = reader.string(kTitle);
    if (const auto tableReader = reader.optionalNested(kTable))
        tab.table = TableTabSessionState::fromJson(*tableReader);
    tab.boundFilePath = reader.optionalString(kBoundFilePath);
    tab.boundDefinitionName = reader.optionalString(kBoundDefinitionName);
    tab.color = reader.optionalString(kColor);
    return tab;
}

} // namespace pelidor
