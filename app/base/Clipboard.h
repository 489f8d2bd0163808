#pragma once

#include <QString>

namespace pelidor {

// The general clipboard, plain text only. Views copy and paste through this seam so that tests
// read and fill it without a display.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    virtual QString text() const = 0;
    // Replaces whatever the clipboard held with exactly this plain text.
    virtual void setText(const QString &text) = 0;
};

} // namespace pelidor
