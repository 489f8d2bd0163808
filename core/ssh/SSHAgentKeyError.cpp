/*
 * Turns an SSHAgentKeyError into fixed text, using its kind as an index, so the texts must keep
 * the order of Kind.
 */
#include "core/ssh/SSHAgentKeyError.h"

#include "core/ssh/GenericErrorDescription.h"

#include <array>

namespace pelidor {

const char *SSHAgentKeyError::what() const noexcept
{
    static const std::array texts{
        genericErrorDescription("SSHAgentKeyError", 0),
        genericErrorDescription("SSHAgentKeyError", 1),
        genericErrorDescription("SSHAgentKeyError", 2),
    };
    return texts.at(size_t(m_kind)).constData();
}

} // namespace pelidor
