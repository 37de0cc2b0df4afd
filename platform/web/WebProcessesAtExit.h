// The engine's web processes end with the host: when it returns from main or
// calls exit(), whatever its pages are doing.
//
// A web process may be stopped (a signal stop) with no view of ours left to
// reach it: by anyone from outside, or by the engine, which stops the
// process it keeps for a closed site's page (WebEngine has it keep none).
// Stopped when its host exits, it is orphaned stopped: it never reads the
// connection its host closed, and stays, holding its memory, until someone
// resumes it. So at exit the process's own web processes are killed, stopped
// or not: the host is done with all of them, and a kill ends a stopped
// process as it stands, with no resume the engine, were it still running on
// another thread, could stop again. The network process is left to end as
// it does, on the closed connection: the engine never stops it.
//
// Only children of this very process running the engine's web-process
// program are ended: never another process's, so a child forked from the
// host that exits ends none of its parent's.
//
// Thread safety: install on the main thread; the exit handler runs on
// whichever thread exits.
// Ownership: nothing is held; the handler is installed once per process.
#pragma once

namespace plexora::platform::detail {

// Idempotent.
void endWebProcessesAtExit();

}  // namespace plexora::platform::detail
