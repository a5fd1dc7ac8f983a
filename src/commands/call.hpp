// One command call as the shell hands it to the dispatcher, and its answer.
//
// A call carries the command name, a payload (a JSON value, normally an
// object whose members are the arguments, or a raw byte body), the request
// headers, and a reply channel that takes exactly one answer from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "../json/codec.hpp"
#include "../json/value.hpp"

namespace velquin::commands {

// A raw byte body.
struct Bytes {
    std::string data;
};

struct Request {
    std::variant<json::Value, Bytes> payload = json::Value(json::Object{});
    // Header names in lower case, values as sent.
    std::vector<std::pair<std::string, std::string>> headers;

    const json::Value* json() const { return std::get_if<json::Value>(&payload); }
    const Bytes* bytes() const { return std::get_if<Bytes>(&payload); }
    // The first header of that name (compared ignoring ASCII case).
    std::optional<std::string_view> header(std::string_view name) const;
};

// Success carries the result as compact JSON text; failure the one line of
// text the call rejects with.
struct Answer {
    bool ok = false;
    std::string text;

    static Answer json_text(std::string compact) { return {true, std::move(compact)}; }
    static Answer null() { return {true, "null"}; }
    template <class T>
    static Answer value(const T& v) {
        return {true, json::to_compact(v)};
    }
    static Answer reject(std::string line) { return {false, std::move(line)}; }
    static Answer reject(const Error& e) { return {false, err_str(e)}; }

    // The value of a result, or its error's one line.
    template <class T>
    static Answer from(const Result<T>& r) {
        if (!r) return reject(r.error());
        if constexpr (std::is_void_v<T>) {
            return null();
        } else {
            return value(*r);
        }
    }
};

// The reply channel: the first answer is delivered, later ones are dropped.
class Reply {
public:
    Reply() = default;
    explicit Reply(std::function<void(Answer)> deliver)
        : inner_(std::make_shared<Inner>(std::move(deliver))) {}

    void send(Answer answer) const {
        if (!inner_ || inner_->sent.exchange(true)) return;
        if (inner_->deliver) inner_->deliver(std::move(answer));
    }
    bool sent() const { return inner_ && inner_->sent.load(); }

private:
    struct Inner {
        explicit Inner(std::function<void(Answer)> d) : deliver(std::move(d)) {}
        std::atomic<bool> sent{false};
        std::function<void(Answer)> deliver;
    };
    std::shared_ptr<Inner> inner_;
};

struct Call {
    std::string name;
    Request request;
    Reply reply;
};

}  // namespace velquin::commands
