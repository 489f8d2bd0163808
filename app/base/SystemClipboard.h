#pragma once

#include "app/base/Clipboard.h"

namespace pelidor {

// The desktop's clipboard (QGuiApplication::clipboard(), clipboard mode).
class SystemClipboard final : public Clipboard
{
public:
    QString text() const override;
    void setText(const QString &text) override;
};

} // namespace pelidor
