/*
 * Keeps the open inputs as entries with an id, which a Handle uses to remove its entry when it is
 * reset, assigned over or destroyed. Ids start at 1, so 0 marks a handle that holds no entry.
 */
#include "core/workspace/OpenInputs.h"

#include <algorithm>
#include <utility>

namespace pelidor {

OpenInputs::Handle::Handle(Handle &&other) noexcept
    : m_inputs(std::move(other.m_inputs))
    , m_id(std::exchange(other.m_id, 0))
{}

OpenInputs::Handle &OpenInputs::Handle::operator=(Handle &&other) noexcept
{
    // Without this test a self-assignment would remove the handle's own entry.
    if (this != &other) {
        reset();
        m_inputs = std::move(other.m_inputs);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

OpenInputs::Handle::~Handle()
{
    reset();
}

void OpenInputs::Handle::reset()
{
    // The pointer turns null when the list is destroyed, so a handle may outlive it.
    if (m_inputs && m_id != 0)
        m_inputs->remove(m_id);
    m_inputs = nullptr;
    m_id = 0;
}

OpenInputs::Handle OpenInputs::add(Input input)
{
    const quint64 id = m_nextID++;
    m_inputs.push_back(Entry{id, std::move(input)});
    Q_EMIT changed();
    return Handle(this, id);
}

void OpenInputs::remove(quint64 id)
{
    const auto gone = std::remove_if(m_inputs.begin(), m_inputs.end(), [id](const Entry &e) { return e.id == id; });
    // An id no longer listed leaves the list alone and emits no signal.
    if (gone == m_inputs.end())
        return;
    m_inputs.erase(gone, m_inputs.end());
    Q_EMIT changed();
}

bool OpenInputs::hasChanges() const
{
    return std::any_of(m_inputs.cbegin(), m_inputs.cend(),
                       [](const Entry &e) { return e.input.isChanged && e.input.isChanged(); });
}

std::optional<QString> OpenInputs::takeAll()
{
    // Staging a value changes the store, whose views may then add or drop inputs: the list is
    // read again for each one.
    std::vector<quint64> ids;
    ids.reserve(m_inputs.size());
    for (const Entry &entry : m_inputs)
        ids.push_back(entry.id);
    // Taking an input can run code that destroys this object, so the guard is tested before the
    // members are read again. Inputs added after the ids were gathered are not visited.
    const QPointer<OpenInputs> self(this);
    for (const quint64 id : ids) {
        if (!self)
            return std::nullopt;
        const auto found = std::find_if(m_inputs.cbegin(), m_inputs.cend(), [id](const Entry &e) { return e.id == id; });
        if (found == m_inputs.cend() || !found->input.take)
            continue;
        // A copy: the input may leave the list while it is taken.
        const std::function<std::optional<QString>()> take = found->input.take;
        if (std::optional<QString> refusal = take())
            return refusal;
    }
    return std::nullopt;
}

} // namespace pelidor
