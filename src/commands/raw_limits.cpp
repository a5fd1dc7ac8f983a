/*
 * Maps each command name to its raw-body byte limit and its refusal text; names not listed get 1
 * MiB.
 */
#include "raw_limits.hpp"

#include "files.hpp"
#include "services/camera_frames.hpp"

namespace velquin::commands {

BodyLimit raw_body_limit(std::string_view command) {
    if (command == "append_camera_file") return {kMaxCameraChunk, "camera clip chunk is larger than 64 MiB"};
    if (command == "append_camera_frame") {
        return {services::kMaxCameraFrameBytes, "camera frame is larger than 16 MiB"};
    }
    // 1 << 20 is 1,048,576 bytes.
    return {size_t{1} << 20, "a command body is larger than 1 MiB"};
}

size_t largest_raw_body_limit() { return kMaxCameraChunk; }

}  // namespace velquin::commands
