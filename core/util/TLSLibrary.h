#pragma once

namespace pelidor {

// Sets the TLS library up for the process; called first thing in main(), before anything may
// use it. Its clean-up at exit is turned off: a connection's thread (a connect the user walked
// away from, a stream being cancelled) can still be inside the library while the process ends,
// and would then run into locks the clean-up has freed. The process's end frees the memory.
void initializeTLSLibrary();

} // namespace pelidor
