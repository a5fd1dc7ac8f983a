// The application's folders on Linux, as both shells resolve them: the data
// folder is "$XDG_DATA_HOME/com.ostrel.velquin", or
// "~/.local/share/com.ostrel.velquin" when XDG_DATA_HOME is unset, empty or
// not absolute. Nothing is created. Without a home folder every query fails
// with "unknown path".
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace velquin::shell {

inline constexpr const char* kAppIdentifier = "com.ostrel.velquin";

// The pure rule, for given values of XDG_DATA_HOME and of the home folder.
Result<std::string> data_dir_from(const std::optional<std::string>& xdg_data_home,
                                  const std::optional<std::string>& home);

// The home folder: $HOME when it is an absolute path, otherwise the password
// database's entry for the user; "unknown path" when neither gives one.
Result<std::string> linux_home_dir();
Result<std::string> linux_data_dir();
// The home folder's "Documents".
Result<std::string> linux_document_dir();

}  // namespace velquin::shell
