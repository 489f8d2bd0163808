#pragma once

namespace pelidor {

// The signal that asks a run's program to stop before its end, and that ends it with its
// parent. pg_dump and pg_restore answer the terminate signal by cancelling their statements on
// the server and exiting. psql ends at once on it, leaving the statement it had sent running on
// the server to its end; its interrupt (as at a terminal) sends the server a cancel of that
// statement, waits for the server's answer and ends the script, with ON_ERROR_STOP or without
// (without, after the rest of the line it was interrupted in: the interrupt is sent again until
// it ends).
enum class ExternalToolStopping { Terminate, Interrupt };

} // namespace pelidor
