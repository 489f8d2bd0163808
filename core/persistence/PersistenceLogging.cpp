#include "core/persistence/PersistenceLogging.h"

namespace pelidor {

Q_LOGGING_CATEGORY(lcPersistence, "pelidor.persistence")

} // namespace pelidor
