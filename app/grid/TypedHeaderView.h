#pragma once

#include "core/models/SortDescriptor.h"

#include <QHeaderView>

#include <optional>

namespace pelidor {

// The grid's column header: each section draws its column's name at the left (semibold) and its
// type name at the right (smaller, secondary colour), or the name alone when the section is too
// narrow for both, with the host's sort marked. Clicks never sort anything here: the grid hands
// them to its host.
class TypedHeaderView final : public QHeaderView
{
    Q_OBJECT
public:
    // The header data role under which the model gives a column's type name.
    static constexpr int TypeNameRole = Qt::UserRole + 1;

    explicit TypedHeaderView(QWidget *parent = nullptr);

    void setSort(std::optional<Qt::SortOrder> order, int section);

    // The width a section needs for its name and type: what column sizing starts from.
    static int headerWidth(const QString &name, const QString &typeName);
    // Whether a section of this width shows the type name beside the name.
    static bool showsTypeName(int sectionWidth, const QString &name, const QString &typeName);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    std::optional<Qt::SortOrder> m_sortOrder;
    int m_sortSection = -1;
};

} // namespace pelidor
