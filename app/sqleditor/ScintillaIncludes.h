#pragma once

// QScintilla's headers declare their signals and slots with the bare `signals` and `slots`
// keywords, which the build turns off (QT_NO_KEYWORDS, because glib headers use those names).
// Include QScintilla through this header only, never <Qsci/...> directly.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintilla.h>
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals
