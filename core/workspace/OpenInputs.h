#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelidor {

// What the user is typing into a tab's views and has not handed to the tab's store yet: an open
// cell editor, a row-detail field. Such a control adds itself here while it is open; whatever
// acts on the store's staged work as a whole (a save, a reload, another page, closing the tab,
// leaving it, quitting) takes every input first, so the typed value is staged before the action
// runs and its question counts it. An input that cannot be staged (a text its column refuses)
// keeps its text where the user sees it, says why, and the action does not run.
//
// Lives on the GUI thread, owned by its store.
class OpenInputs final : public QObject
{
    Q_OBJECT
public:
    struct Input {
        // Whether it holds a text other than the one it started from.
        std::function<bool()> isChanged;
        // Hands its text to the store: none once it is staged (or when there was nothing to stage),
        // else why the store refused it. A refused input keeps its text and shows the reason.
        std::function<std::optional<QString>()> take;
    };

    // An input's place in the list; it leaves the list when its handle goes.
    class Handle
    {
    public:
        Handle() = default;
        Handle(Handle &&other) noexcept;
        Handle &operator=(Handle &&other) noexcept;
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;
        ~Handle();

        bool isActive() const { return m_inputs && m_id != 0; }
        void reset();

    private:
        friend class OpenInputs;
        Handle(OpenInputs *inputs, quint64 id) : m_inputs(inputs), m_id(id) {}

        QPointer<OpenInputs> m_inputs;
        quint64 m_id = 0;
    };

    using QObject::QObject;

    [[nodiscard]] Handle add(Input input);
    bool isEmpty() const { return m_inputs.empty(); }
    // Some input holds a text other than the one it started from.
    bool hasChanges() const;
    // Takes every input, in the order they came; stops at the first that refuses and returns its
    // reason. Inputs that come or go meanwhile (a staged value rebuilds a view) are taken as found.
    std::optional<QString> takeAll();
    // An input tells that its text changed.
    void noteChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    // An input came or went, or its text changed.
    void changed();

private:
    void remove(quint64 id);

    struct Entry {
        quint64 id;
        Input input;
    };
    std::vector<Entry> m_inputs;
    quint64 m_nextID = 1;
};

} // namespace pelidor
