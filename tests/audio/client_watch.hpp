// Counts the clients that connect to the sound server, as the server itself
// reports them (`pactl subscribe`): every connection counts, also one that
// is closed again at once.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../support/child.hpp"

namespace velquin::test {

class ClientWatch {
public:
    // `log` is a file for the server's events.
    explicit ClientWatch(std::string log) : log_(std::move(log)) {
        const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            pid_ = spawn({"pactl", "subscribe"}, fd);
            ::close(fd);
        }
        // The subscription is live once a marker shows up in the log.
        for (int i = 0; i < 50 && baseline_ < 0; ++i) baseline_ = mark(std::chrono::milliseconds(100));
    }
    ~ClientWatch() {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);
            wait_exit(pid_);
        }
    }
    ClientWatch(const ClientWatch&) = delete;
    ClientWatch& operator=(const ClientWatch&) = delete;

    bool ok() const { return baseline_ >= 0; }

    // The clients that connected since the watch began, up to this call
    // (the watch's own markers left out), or −1 when the server did not
    // report a marker.
    int new_clients() {
        const int total = mark(std::chrono::seconds(5));
        if (total < 0 || baseline_ < 0) return -1;
        ++marks_;
        return total - baseline_ - marks_;
    }

private:
    // Loads a module, a marker that passes through the server's events in
    // order, and waits for it: the count of "new client" events up to the
    // marker, or −1 when it did not show up in time.
    int mark(std::chrono::milliseconds patience) {
        std::string index;
        if (run({"pactl", "load-module", "module-null-sink",
                 "sink_name=velquin_marker_" + std::to_string(next_++)},
                &index) != 0)
            return -1;
        while (!index.empty() && index.back() == '\n') index.pop_back();
        const std::string marker = "Event 'new' on module #" + index + "\n";
        const auto deadline = std::chrono::steady_clock::now() + patience;
        do {
            std::ifstream in(log_);
            std::stringstream text;
            text << in.rdbuf();
            const std::string events = text.str();
            const size_t at = events.find(marker);
            if (at != std::string::npos) {
                int clients = 0;
                const std::string client = "Event 'new' on client #";
                for (size_t p = events.find(client); p < at; p = events.find(client, p + 1)) ++clients;
                return clients;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return -1;
    }

    std::string log_;
    pid_t pid_ = -1;
    int next_ = 0;
    int baseline_ = -1;
    int marks_ = 0;
};

}  // namespace velquin::test
