// How an export goes, as the export thread reports it (the record is in
// types/export_progress.hpp). The command layer passes each report on to the
// page.
#pragma once

#include <functional>

#include "types/export_progress.hpp"

namespace velquin::exporter {

using Phase = velquin::ExportPhase;
using velquin::ExportProgress;

// Receives each report, on the export thread; it must not wait long.
using ProgressSink = std::function<void(const ExportProgress&)>;

}  // namespace velquin::exporter
