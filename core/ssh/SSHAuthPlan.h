#pragma once

#include "core/ssh/SSHAuthStep.h"

#include <QList>
#include <QString>

namespace pelidor {

// The credential sources of an SSH login in the order to try them, and the ones left out with
// the reason why.
struct SSHAuthPlan {
    struct Skipped {
        QString what;
        QString reason;

        friend bool operator==(const Skipped &, const Skipped &) = default;
    };

    QList<SSHAuthStep> steps{};
    QList<Skipped> skipped{};

    friend bool operator==(const SSHAuthPlan &, const SSHAuthPlan &) = default;
};

} // namespace pelidor
