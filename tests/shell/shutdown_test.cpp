// The shut-down sequence both shells run: with nothing running it returns at
// once; the media server stops taking connections; a running export is
// cancelled or waited for as asked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "commands/app.hpp"
#include "services/media_server.hpp"
#include "shell/headless.hpp"
#include "commands/shutdown.hpp"

namespace velquin {
namespace {
using commands::RunningExport;
using commands::shut_down;

bool accepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

TEST(ShutDown, StopsTheMediaServer) {
    auto server = media_server::start({}, nullptr);
    ASSERT_TRUE(server.has_value());
    ASSERT_TRUE(accepts(server->port));
    shell::HeadlessShell shell;
    commands::App app(shell);
    shut_down(app, RunningExport::Wait);
    EXPECT_FALSE(accepts(server->port));
}

TEST(ShutDown, ARunningExportIsCancelledOrWaitedFor) {
    for (RunningExport how : {RunningExport::Cancel, RunningExport::Wait}) {
        shell::HeadlessShell shell;
        commands::App app(shell);
        app.state.export_running->store(true);
        // Stands in for the export thread: ends when asked to, or on its own.
        std::thread exporter([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(how == RunningExport::Wait ? 1 : 60);
            while (!app.state.export_cancel->load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            app.state.export_running->store(false);
        });
        shut_down(app, how);
        EXPECT_FALSE(app.state.export_running->load());
        EXPECT_EQ(app.state.export_cancel->load(), how == RunningExport::Cancel);
        exporter.join();
    }
}

}  // namespace
}  // namespace velquin
