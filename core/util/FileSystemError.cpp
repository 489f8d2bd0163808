/*
 * Keeps the description also as UTF-8 for what(), which leaves the reason out.
 */
#include "core/util/FileSystemError.h"

namespace pelidor {

FileSystemError::FileSystemError(QString description, QString reason)
    : m_description(std::move(description))
    , m_reason(std::move(reason))
    , m_what(m_description.toUtf8())
{}

} // namespace pelidor
