#include "core/postgres/PostgresLogging.h"

namespace pelidor {

Q_LOGGING_CATEGORY(lcPostgres, "pelidor.postgres")

} // namespace pelidor
