// The application data folder and its "recordings" folder. Neither is
// created here; both fail only when the shell cannot resolve the folder, with
// the shell's text ("unknown path"), which commands answer unchanged.
#pragma once

#include <string>

#include "base/error.hpp"
#include "app.hpp"

namespace velquin::commands {

Result<std::string> config_dir(const App& app);
Result<std::string> recordings_root(const App& app);

}  // namespace velquin::commands
