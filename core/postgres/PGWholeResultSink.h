#pragma once

#include "core/postgres/PGResultPtr.h"
#include "core/postgres/PGStatementSink.h"
#include "core/util/Promise.h"

#include <functional>

namespace pelidor {

// A statement's whole result at once, or its error: set-up, keep-alive, catalog, cancel and
// tracing statements. `ended`, when given, runs on the session's thread as the statement ends,
// before anything else is sent, with whether it succeeded.
class PGWholeResultSink final : public PGStatementSink
{
public:
    explicit PGWholeResultSink(Promise<PGResultPtr> done, std::function<void(bool)> ended = {})
        : m_done(std::move(done))
        , m_ended(std::move(ended))
    {}

    bool onResult(PGResultPtr result) override
    {
        m_result = std::move(result);
        return true;
    }

    void onEnd(std::exception_ptr error) override
    {
        if (m_ended)
            m_ended(!error);
        if (error)
            m_done.reject(error);
        else
            m_done.resolve(std::move(m_result));
    }

private:
    Promise<PGResultPtr> m_done;
    std::function<void(bool)> m_ended;
    PGResultPtr m_result;
};

} // namespace pelidor
