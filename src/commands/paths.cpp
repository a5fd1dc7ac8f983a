/*
 * Resolves the shell's data folder and, from it, the recordings subfolder.
 */
#include "paths.hpp"

namespace velquin::commands {

Result<std::string> config_dir(const App& app) { return app.shell.app_data_dir(); }

Result<std::string> recordings_root(const App& app) {
    auto dir = VQ_TRY(config_dir(app));
    // Adds a slash only when it is absent: "/d" and "/d/" both give "/d/recordings", and an empty
    // folder gives "/recordings".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + "recordings";
}

}  // namespace velquin::commands
