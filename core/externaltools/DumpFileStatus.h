#pragma once

#include <QDateTime>

namespace pelidor {

// Of a dump's file when it was read, to tell a change later: its size and time of change, which
// a writer can set back, and the file itself (device and inode, which a file renamed over it
// changes) with the time its status last changed (which any write, and setting the time of
// change back, moves on, and which no writer sets).
struct DumpFileStatus {
    qint64 size = 0;
    QDateTime modified;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 statusChangedNs = 0;

    friend bool operator==(const DumpFileStatus &, const DumpFileStatus &) = default;
};

} // namespace pelidor
