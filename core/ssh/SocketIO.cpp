/*
 * Loops over send and recv until the requested count has moved, since one call may transfer only
 * part of it.
 */
#include "core/ssh/SocketIO.h"

#include <cerrno>

#include <sys/socket.h>

namespace pelidor {

int sendAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so a fixed code is returned.
        if (n <= 0)
            return n < 0 ? errno : EPIPE;
        done += n;
    }
    return 0;
}

int receiveExactly(int fd, char *into, qsizetype count)
{
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::recv(fd, into + done, size_t(count - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // With count 10, a close after 6 bytes is an error, though those 6 are already in the
        // caller's buffer.
        if (n <= 0)
            return n < 0 ? errno : ECONNRESET;
        done += n;
    }
    return 0;
}

} // namespace pelidor
