#include "core/util/FileSystemError.h"

namespace pelidor {

FileSystemError::FileSystemError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{}

} // namespace pelidor
