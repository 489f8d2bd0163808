#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace pelidor {

// What must be on disk before the session file may name an SQL tab: the tab's text in its
// buffer file. `write` puts it there (on the session store's thread, see SessionStore::save)
// and gives the failure's text in the system's words; none once that text, or a newer one the
// tab wrote meanwhile, is in the file.
struct SessionBufferWrite {
    using Write = std::function<std::optional<QString>()>;

    QUuid tabID;
    Write write;
};

} // namespace pelidor
