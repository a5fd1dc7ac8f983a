/*
 * Picks the user's words for an export failure: a disk-space message naming the output when the
 * error carries an out-of-room system number, else the error's cause chain.
 */
#include "export/failure.hpp"

#include <cerrno>
#include <optional>

namespace velquin::exporter {

bool is_no_room(int errnum) { return errnum == ENOSPC || errnum == EDQUOT || errnum == EFBIG; }

std::string failure_text(const Error& error, const std::string& output_path) {
    const std::optional<int> errnum = error.os_error();
    if (!errnum || !is_no_room(*errnum)) return err_str(error);
    return "not enough disk space to export " + output_path + ": the disk is full (" + Error::os(*errnum).root() + ")";
}

}  // namespace velquin::exporter
