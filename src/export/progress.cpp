/*
 * Sends the report as compact JSON through the shell's emit_all under kProgressEvent.
 */
#include "export/progress.hpp"

#include "json/codec.hpp"

namespace velquin::exporter {

void emit(shell::Shell& shell, const ExportProgress& payload) {
    shell.emit_all(kProgressEvent, json::to_compact(payload));
}

}  // namespace velquin::exporter
