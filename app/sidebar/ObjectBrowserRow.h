#pragma once

#include "core/models/DatabaseObject.h"

#include <QString>

namespace pelidor {

// One row of the object list: a schema, the heading of a kind group inside an expanded schema,
// or an object (of the tree, or of the search results, which show their schema).
struct ObjectBrowserRow {
    enum class Kind { Schema, GroupHeading, Object };

    Kind kind = Kind::Schema;
    QString schema;
    QString label;         // a heading's label
    DatabaseObject object; // an object row's object
    bool showsSchema = false;
    bool isExpanded = false;  // a schema row's schema shows its objects
    bool hasGapAbove = false; // a schema row after the first

    static ObjectBrowserRow schemaRow(const QString &schema, bool isExpanded, bool hasGapAbove)
    {
        return {Kind::Schema, schema, {}, {}, false, isExpanded, hasGapAbove};
    }
    static ObjectBrowserRow heading(const QString &schema, const QString &label)
    {
        return {Kind::GroupHeading, schema, label, {}, false, false, false};
    }
    static ObjectBrowserRow objectRow(const DatabaseObject &object, bool showsSchema)
    {
        return {Kind::Object, object.schema, {}, object, showsSchema, false, false};
    }

    // The key of the row for the pointer and, for objects, for the active tab's highlight:
    // "schema:" and the schema's name; the object's schema, a full stop and its name (kind and
    // arguments play no part); empty for a heading.
    QString key() const;
    // What the row shows: the schema's name, the heading, or the object's name, preceded by its
    // schema and a full stop in search results.
    QString text() const;
    // The symbol of an object's kind ("tablecells", "rectangle.on.rectangle", "number",
    // "function"), "folder" for a schema, empty for a heading.
    QString symbol() const;

    static QString objectKey(const QString &schema, const QString &name) { return schema + QLatin1Char('.') + name; }

    friend bool operator==(const ObjectBrowserRow &, const ObjectBrowserRow &) = default;
};

} // namespace pelidor
