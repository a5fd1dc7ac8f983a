// The error value every fallible step returns: a root message plus a chain of
// short lower-case context phrases, outermost first. `err_str` joins them with
// ": " into the one line a command rejects with or a log line shows. A failure
// of the operating system also keeps its error number, through every context
// phrase, so a caller asks for the cause (a full disk) by number, never by
// searching the words.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velquin {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // An operating-system failure: "<strerror text> (os error N)", keeping N.
    static Error os(int errnum);

    // The operating system's error number behind the failure, when one is
    // known (`os`, or `set_os_error` where the message is our own words).
    std::optional<int> os_error() const { return os_error_; }
    Error& set_os_error(int errnum) {
        os_error_ = errnum;
        return *this;
    }

    // Puts a phrase in front of the chain (it becomes the outermost one).
    Error& add_context(std::string phrase) {
        chain_.insert(chain_.begin(), std::move(phrase));
        return *this;
    }
    Error context(std::string phrase) && {
        add_context(std::move(phrase));
        return std::move(*this);
    }
    Error context(std::string phrase) const& {
        Error copy = *this;
        copy.add_context(std::move(phrase));
        return copy;
    }

    // The chain, outermost first; the last element is the root cause.
    const std::vector<std::string>& chain() const { return chain_; }
    const std::string& root() const { return chain_.back(); }

private:
    std::vector<std::string> chain_;
    std::optional<int> os_error_;
};

std::string err_str(const Error& error);

// A value or an Error. `context` adds a phrase to a failure and passes a
// success through unchanged, so a call site reads
// `TRY(read_file(p).context("reading project file " + p))`.
template <class T>
class Result : public std::expected<T, Error> {
public:
    using Base = std::expected<T, Error>;
    using Base::Base;
    Result(Base&& base) : Base(std::move(base)) {}
    Result(Error error) : Base(std::unexpect, std::move(error)) {}

    Result context(std::string phrase) && {
        if (!this->has_value()) this->error().add_context(std::move(phrase));
        return std::move(*this);
    }
};

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace velquin

// Propagates a failure out of the enclosing function; yields the value.
#define VQ_TRY(expr)                                                        \
    ({                                                                      \
        auto&& vq_try_result_ = (expr);                                     \
        if (!vq_try_result_.has_value())                                    \
            return std::unexpected<::velquin::Error>(                        \
                std::move(vq_try_result_).error());                          \
        std::move(vq_try_result_).value();                                  \
    })

// The same for Result<void>.
#define VQ_CHECK(expr)                                                      \
    do {                                                                    \
        auto&& vq_check_result_ = (expr);                                   \
        if (!vq_check_result_.has_value())                                  \
            return std::unexpected<::velquin::Error>(                        \
                std::move(vq_check_result_).error());                        \
    } while (0)
