#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace pelidor {

// The user's settings as a typed key-value store: what is read back has the type it was
// written with (integer, double, boolean or text), so a text holding digits never passes for
// a number. Used on the GUI thread.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    // The stored value of any type, or none when the key is absent. Integers come back as
    // qint64, other numbers as double, flags as bool, texts as QString.
    virtual std::optional<QVariant> object(const QString &key) const = 0;
    virtual void setObject(const QString &key, const QVariant &value) = 0;
    virtual void removeObject(const QString &key) = 0;
    // A line for the user about the stored settings, when there is something to tell: their
    // file could not be read, and where it went. None by default.
    virtual std::optional<QString> unreadableFileNotice() const { return std::nullopt; }
    // Called on the GUI thread each time unreadableFileNotice() changes after the store was
    // made (its file was found unreadable before a write). Stores without a file never call it.
    virtual void setNoticeHandler(std::function<void()> handler) { (void)handler; }

    // The stored text of a key; none when the key is absent or holds something else.
    std::optional<QString> string(const QString &key) const;
    void setInteger(const QString &key, qint64 value) { setObject(key, QVariant::fromValue(value)); }
    void setDouble(const QString &key, double value) { setObject(key, QVariant(value)); }
    void setBoolean(const QString &key, bool value) { setObject(key, QVariant(value)); }
    void setString(const QString &key, const QString &value) { setObject(key, QVariant(value)); }
};

} // namespace pelidor
