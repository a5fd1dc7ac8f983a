// `media_server_info`: where the page reaches the loopback media server.
#pragma once

#include "app.hpp"
#include "call.hpp"

namespace velquin::commands {

// {"port":N,"token":"..."} while the server runs; null when it did not start.
Answer media_server_info(const App& app);

}  // namespace velquin::commands
