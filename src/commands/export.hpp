// export_video and cancel_export: claim the one export slot and start the
// export thread, or ask the running export to stop. Both run on the main
// thread and never wait for the export; its progress and outcome reach the
// page as `export://progress` events.
#pragma once

#include "app.hpp"
#include "call.hpp"
#include "types/project_doc.hpp"

namespace velquin::commands {

Answer export_video(App& app, ExportRequest request);
Answer cancel_export(App& app);

}  // namespace velquin::commands
