/*
 * Holds the one compiled copy of the JSON code for the shell's answer and request records. The
 * list here matches the header's extern list, type for type and in the same order.
 * OpenDialogChoice and PageLogLevel are in neither list; the choice's codec is written inline in
 * the header.
 */
#include "shell_records.hpp"

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::PhysicalSize);
VELQUIN_JSON_INSTANTIATE(velquin::PhysicalPosition);
VELQUIN_JSON_INSTANTIATE(velquin::MonitorArea);
VELQUIN_JSON_INSTANTIATE(velquin::Monitor);
VELQUIN_JSON_INSTANTIATE(velquin::WindowOptions);
VELQUIN_JSON_INSTANTIATE(velquin::DialogFilter);
VELQUIN_JSON_INSTANTIATE(velquin::OpenDialogOptions);
VELQUIN_JSON_INSTANTIATE(velquin::SaveDialogOptions);
VELQUIN_JSON_INSTANTIATE(velquin::NoRequest);
VELQUIN_JSON_INSTANTIATE(velquin::EmitRequest);
VELQUIN_JSON_INSTANTIATE(velquin::LogRequest);
VELQUIN_JSON_INSTANTIATE(velquin::CreateWindowRequest);
VELQUIN_JSON_INSTANTIATE(velquin::WindowRequest);
VELQUIN_JSON_INSTANTIATE(velquin::WindowSizeRequest);
VELQUIN_JSON_INSTANTIATE(velquin::WindowPositionRequest);
VELQUIN_JSON_INSTANTIATE(velquin::WindowResizableRequest);
VELQUIN_JSON_INSTANTIATE(velquin::OpenDialogRequest);
VELQUIN_JSON_INSTANTIATE(velquin::SaveDialogRequest);

}  // namespace velquin::json
