#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace pelidor {

// Whole transfers on a blocking stream socket, retrying calls that a signal interrupted. Both
// return 0 once every byte has moved, otherwise the error number of the failing call;
// receiveExactly gives ECONNRESET when the peer closes first. Sends never raise SIGPIPE.
int sendAll(int fd, QByteArrayView bytes);
int receiveExactly(int fd, char *into, qsizetype count);

} // namespace pelidor
