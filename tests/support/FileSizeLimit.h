#pragma once

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace pelidor::test {

// What a disk that fills up does to a write, for as long as it lives: the process may make no
// file larger than `bytes` (RLIMIT_FSIZE), so a write that would pass the limit is cut short
// and the next one fails. Unlike a full file system it needs no mount and holds for root as
// well. The limit is the process's: keep it around the writes under test only. The failing
// write fails with EFBIG instead of killing the process (SIGXFSZ is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        struct rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit() { lift(); }

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_active; }

    void lift()
    {
        if (!m_active)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
        m_active = false;
    }

    // The system's words for the failure such a write ends in.
    static QString reason() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }

private:
    struct rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
};

} // namespace pelidor::test
