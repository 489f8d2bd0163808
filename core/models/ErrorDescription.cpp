/*
 * Sorts a captured exception by rethrowing it and catching by type, to give its text or to tell
 * whether the statement's outcome is known.
 */
#include "core/models/ErrorDescription.h"

#include "core/models/DBError.h"

namespace pelidor {

QString errorDescription(const std::exception_ptr &error)
{
    try {
        // The pointer must not be null: rethrowing an empty one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const DBError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString errorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DBError &e) {
        return e.message();
    } catch (...) {
        return errorDescription(std::current_exception());
    }
}

bool outcomeUnknown(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DBError &dbError) {
        // A network error counts as unknown even if it carries a SQLSTATE.
        return dbError.stage() == DBError::Stage::Network || !dbError.sqlState();
    } catch (...) {
    }
    return false;
}

} // namespace pelidor
