/*
 * Defines the layer's logging category and turns an exception into log text, preferring a
 * PGError's own diagnostic to the general description.
 */
#include "core/postgres/PostgresLogging.h"

#include "core/models/ErrorDescription.h"
#include "core/postgres/PGError.h"

namespace pelidor {

Q_LOGGING_CATEGORY(lcPostgres, "pelidor.postgres")

QString diagnosticText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PGError &e) {
        return e.diagnostic();
    } catch (...) {
    }
    return errorDescription(error);
}

} // namespace pelidor
