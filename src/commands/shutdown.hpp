// What the program does before it ends, for both shells: a camera clip sent
// as still frames is discarded, a running export is waited for or cancelled, a running recording is finished as a stop
// would finish it (final file, cursor track), and the media server stops
// taking connections. Blocks until all of that is done; call it off the
// user-interface thread.
#pragma once

#include "commands/app.hpp"

namespace velquin::commands {

enum class RunningExport {
    Wait,    // let it finish (the headless session: its caller asked for it)
    Cancel,  // ask it to stop (the window was closed)
};

void shut_down(commands::App& app, RunningExport running_export);

}  // namespace velquin::commands
