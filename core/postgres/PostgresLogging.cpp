#include "core/postgres/PostgresLogging.h"

#include "core/models/DBError.h"
#include "core/postgres/PGError.h"

namespace pelidor {

Q_LOGGING_CATEGORY(lcPostgres, "pelidor.postgres")

QString diagnosticText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PGError &e) {
        return e.diagnostic();
    } catch (const DBError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace pelidor
