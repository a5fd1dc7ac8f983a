#include "media.hpp"

namespace velquin::commands {

Answer media_server_info(const App& app) {
    if (!app.server.running) return Answer::null();
    std::string text = "{\"port\":" + std::to_string(app.server.running->port) + ",\"token\":";
    json::append_escaped(text, app.server.running->token);
    text += "}";
    return Answer::json_text(std::move(text));
}

}  // namespace velquin::commands
