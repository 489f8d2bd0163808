#include "core/postgres/PGPlanTableReads.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace pelidor::PGPlanTableReads {

namespace {

const QString NodeTypeKey = QStringLiteral("Node Type");
const QString PlansKey = QStringLiteral("Plans");
const QString RelationshipKey = QStringLiteral("Parent Relationship");
const QString SubplanNameKey = QStringLiteral("Subplan Name");
const QString CTENameKey = QStringLiteral("CTE Name");
const QString RelationKey = QStringLiteral("Relation Name");
const QString SchemaKey = QStringLiteral("Schema");
const QString OperationKey = QStringLiteral("Operation");
const QString JoinTypeKey = QStringLiteral("Join Type");
const QString CTEPrefix = QStringLiteral("CTE ");

int capped(int reads)
{
    return std::min(reads, Many);
}

// Subplans of expressions and CTE bodies: not part of the rows of the node they hang on.
bool isSubplan(const QJsonObject &node)
{
    const QString relationship = node.value(RelationshipKey).toString();
    return relationship == QLatin1String("InitPlan") || relationship == QLatin1String("SubPlan");
}

class Walk
{
public:
    explicit Walk(const QSet<TableIdentifier> &relations) : m_relations(relations) {}

    // CTE bodies anywhere in the plan, by name; a name used at two query levels keeps both.
    void collectCTEs(const QJsonObject &node)
    {
        if (isSubplan(node)) {
            const QString name = node.value(SubplanNameKey).toString();
            if (name.startsWith(CTEPrefix))
                m_ctes.insert(name.mid(CTEPrefix.size()), node);
        }
        for (const QJsonValue child : node.value(PlansKey).toArray())
            collectCTEs(child.toObject());
    }

    int reads(const QJsonObject &node)
    {
        const QString type = node.value(NodeTypeKey).toString();
        QList<QJsonObject> children;
        for (const QJsonValue child : node.value(PlansKey).toArray()) {
            if (!isSubplan(child.toObject()))
                children.append(child.toObject());
        }

        int own = 0;
        if (type == QLatin1String("CTE Scan")) {
            own = cteReads(node.value(CTENameKey).toString());
        } else if (node.contains(RelationKey)
                   && (type != QLatin1String("ModifyTable")
                       || node.value(OperationKey).toString() == QLatin1String("Insert"))) {
            // An UPDATE's or DELETE's rows come from the scan below it.
            own = m_relations.contains(
                      TableIdentifier{node.value(SchemaKey).toString(), node.value(RelationKey).toString()})
                      ? 1
                      : 0;
        }

        int below = 0;
        if (type == QLatin1String("Append") || type == QLatin1String("Merge Append")) {
            for (const QJsonObject &child : std::as_const(children))
                below = std::max(below, reads(child));
        } else {
            // A semi- or anti-join gives only its outer rows.
            const QString join = node.value(JoinTypeKey).toString();
            const bool outerOnly = join == QLatin1String("Semi") || join == QLatin1String("Anti");
            for (const QJsonObject &child : std::as_const(children)) {
                if (!outerOnly || child.value(RelationshipKey).toString() == QLatin1String("Outer"))
                    below = capped(below + reads(child));
            }
        }

        const int total = capped(own + below);
        // Rows of a recursive step carry columns of the rows before them.
        if (type == QLatin1String("Recursive Union") && total > 0)
            return Many;
        return total;
    }

private:
    int cteReads(const QString &name)
    {
        if (const auto known = m_cteReads.constFind(name); known != m_cteReads.cend())
            return *known;
        // A CTE met again while its own reads are counted: cannot be told, so many.
        m_cteReads.insert(name, Many);
        int most = 0;
        for (auto it = m_ctes.constFind(name); it != m_ctes.cend() && it.key() == name; ++it)
            most = std::max(most, reads(*it));
        m_cteReads.insert(name, most);
        return most;
    }

    const QSet<TableIdentifier> &m_relations;
    QMultiHash<QString, QJsonObject> m_ctes;
    QHash<QString, int> m_cteReads;
};

} // namespace

std::optional<int> perRow(const QByteArray &explainJSON, const QSet<TableIdentifier> &relations)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(explainJSON, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().isEmpty())
        return std::nullopt;
    // One plan per query the statement became (a rule can add some): counted together.
    int total = 0;
    for (const QJsonValue entry : document.array()) {
        const QJsonValue plan = entry.toObject().value(QStringLiteral("Plan"));
        if (!plan.isObject())
            return std::nullopt;
        Walk walk(relations);
        walk.collectCTEs(plan.toObject());
        total = capped(total + walk.reads(plan.toObject()));
    }
    return total;
}

} // namespace pelidor::PGPlanTableReads
