#include "../types/cursor_data.hpp"
#include "persistence.hpp"

namespace velquin::commands {

// The reader's own text on failure, without a context phrase: the system's
// text for a file that cannot be read, the JSON reader's message with its
// position for one that is no cursor data.
Answer load_cursor_data(App&, const std::string& path) { return Answer::from(read_cursor_file(path)); }

}  // namespace velquin::commands
