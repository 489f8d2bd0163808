#pragma once

#include "core/ssh/SSHAuthStep.h"
#include "core/ssh/SingleOfferDelegate.h"

#include <QString>

#include <memory>

namespace pelidor {

// One concrete login attempt: the credential's source, the text that names it (shown after a
// successful login and in failure lines) and the method that offers it on one connection.
struct MaterializedAuth {
    SSHAuthStep step;
    QString description;
    std::shared_ptr<SingleOfferDelegate> method;
};

} // namespace pelidor
