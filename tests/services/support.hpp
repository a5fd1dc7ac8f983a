// Helpers of the application-service tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../commands/support.hpp"

namespace velquin::test {

// One process state over the headless shell, called as the page calls.
struct Harness {
    shell::HeadlessShell shell;
    commands::App app{shell};

    commands::Answer call(const std::string& name, commands::Request request) {
        AnswerBox box;
        shell::invoke(app, commands::Call{name, std::move(request), box.reply()});
        auto a = box.wait();
        if (!a) return commands::Answer::reject("<no answer>");
        return *a;
    }
    commands::Answer call(const std::string& name, const std::string& json) { return call(name, json_request(json)); }
    // A command with one text argument.
    commands::Answer call(const std::string& name, const std::string& key, const std::string& value) {
        std::string text = "{";
        json::append_escaped(text, key);
        text += ":";
        json::append_escaped(text, value);
        text += "}";
        return call(name, json_request(text));
    }
};

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A connected loopback socket that closes itself.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Sends everything; false when the server has closed meanwhile.
    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Ends the sending side; the server sees the end of the stream.
    void finish() { ::shutdown(fd_, SHUT_WR); }

    // Everything the server sends until it closes (a reset counts as a
    // close); nothing when it stays silent past the timeout.
    std::optional<std::string> read_all(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buf[65536];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

// One request (the head is sent as given) and the whole reply.
inline std::string http(uint16_t port, const std::string& head) {
    Client c(port);
    if (!c.ok()) return "<no connection>";
    c.send(head);
    return c.read_all().value_or("<no reply>");
}

}  // namespace velquin::test
