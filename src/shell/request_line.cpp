#include "request_line.hpp"

#include <utility>

namespace velquin::shell {

namespace {

int base64_value(int c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 decoded a character at a time: "=" only at the end, at
// most two, making the length a multiple of four; a length of 4n+1
// characters has no encoding.
class Base64Sink {
public:
    Base64Sink(std::string& out, size_t limit) : out_(out), limit_(limit) {}

    void put(int c) {
        if (invalid_) return;
        if (c == '=') {
            ++pad_;
            return;
        }
        const int v = base64_value(c);
        if (v < 0 || pad_ > 0) {
            invalid_ = true;
            return;
        }
        ++chars_;
        acc_ = (acc_ << 6) | static_cast<uint32_t>(v);
        bits_ += 6;
        if (bits_ >= 8) {
            bits_ -= 8;
            if (out_.size() >= limit_) {
                over_ = true;
            } else if (!over_) {
                out_ += static_cast<char>((acc_ >> bits_) & 0xFF);
            }
        }
    }
    void finish() {
        if (pad_ > 0 && (pad_ > 2 || (chars_ + pad_) % 4 != 0)) invalid_ = true;
        if (chars_ % 4 == 1) invalid_ = true;
    }
    bool invalid() const { return invalid_; }
    bool over() const { return over_; }
    void set_limit(size_t limit) {
        limit_ = limit;
        if (out_.size() > limit_) over_ = true;
    }

private:
    std::string& out_;
    size_t limit_;
    uint32_t acc_ = 0;
    int bits_ = 0;
    size_t chars_ = 0;
    int pad_ = 0;
    bool invalid_ = false;
    bool over_ = false;
};

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The id of a line too long to hold is kept up to this many characters
// (the held text, and with it a longer id, is dropped).
constexpr size_t kMaxIdText = 256;

// Follows the top level of the line's JSON object: member names, where
// values begin and end, the "cmd" string and the "id" value. Anything that
// is not an object at the top stops the following; the line is then only
// held (and the JSON reader says what is wrong with it).
class LineScanner {
public:
    LineScanner(RequestLine& line, const BodyLimitOf& body_limit, size_t max_text)
        : line_(line), body_limit_(body_limit), max_text_(max_text) {}

    void put(int c) {
        if (state_ == State::Body) return put_body(c);
        keep(c);
        switch (state_) {
            case State::Start:
                if (space(c)) return;
                state_ = c == '{' ? State::BeforeKey : State::Opaque;
                return;
            case State::BeforeKey:
                if (space(c) || c == ',') return;
                if (c == '"') {
                    key_.clear();
                    key_escape_ = false;
                    key_unicode_ = -1;
                    state_ = State::Key;
                    return;
                }
                state_ = State::Opaque;
                return;
            case State::Key:
                key_char(c);
                return;
            case State::Colon:
                if (space(c)) return;
                if (c != ':') {
                    state_ = State::Opaque;
                    return;
                }
                // A repeated "id" replaces the one before, as in the JSON
                // reader: the line holds the last, or none it can tell.
                if (key_ == "id") {
                    id_span_.reset();
                    line_.id.clear();
                }
                state_ = State::BeforeValue;
                return;
            case State::BeforeValue:
                if (space(c)) return;
                if (c == '"' && key_ == "body" && !line_.has_body) return start_body();
                begin_value(c);
                return;
            case State::Value:
                value(c);
                return;
            default:
                return;
        }
    }

    void finish() {
        if (id_span_ && !line_.too_long) line_.id = line_.text.substr(id_span_->first, id_span_->second);
        if (state_ == State::Body) {
            // A body string that never closed: the JSON reader refuses the line.
            sink_->finish();
            line_.body_invalid = line_.body_invalid || sink_->invalid();
        }
    }

private:
    enum class State { Start, BeforeKey, Key, Colon, BeforeValue, Value, Body, Opaque };

    static bool space(int c) { return c == ' ' || c == '\t' || c == '\r'; }

    // A member name's character, its escapes read as the JSON reader reads
    // them, so that "\u0069d" is the "id" it takes. A character beyond ASCII
    // or a broken escape becomes one that is in no name looked for.
    void key_char(int c) {
        constexpr char kNoName = '\x01';
        if (key_unicode_ >= 0) {
            const int h = hex_value(c);
            if (h >= 0) {
                key_code_ = key_code_ * 16 + h;
                if (++key_unicode_ < 4) return;
                key_unicode_ = -1;
                return add_key_char(key_code_ < 0x80 ? static_cast<char>(key_code_) : kNoName);
            }
            // Too few hex digits: the escape is broken, and this character
            // is read as it stands.
            key_unicode_ = -1;
            add_key_char(kNoName);
        }
        if (key_escape_) {
            key_escape_ = false;
            switch (c) {
                case '"': case '\\': case '/': return add_key_char(static_cast<char>(c));
                case 'b': return add_key_char('\b');
                case 'f': return add_key_char('\f');
                case 'n': return add_key_char('\n');
                case 'r': return add_key_char('\r');
                case 't': return add_key_char('\t');
                case 'u':
                    key_unicode_ = 0;
                    key_code_ = 0;
                    return;
                default:
                    return add_key_char(kNoName);
            }
        }
        if (c == '\\') {
            key_escape_ = true;
        } else if (c == '"') {
            state_ = State::Colon;
        } else {
            add_key_char(static_cast<char>(c));
        }
    }
    void add_key_char(char c) {
        if (key_.size() < 16) key_ += c;
    }

    void keep(int c) {
        if (line_.too_long) return;
        if (line_.text.size() >= max_text_) {
            line_.too_long = true;
            line_.text.clear();
            line_.text.shrink_to_fit();
            return;
        }
        // Past a mebibyte, room for the most at once: doubling would
        // briefly hold the old and the new copy of a long line.
        if (line_.text.size() == line_.text.capacity() && line_.text.size() >= (size_t{1} << 20)) {
            line_.text.reserve(max_text_);
        }
        line_.text += static_cast<char>(c);
    }

    void begin_value(int c) {
        state_ = State::Value;
        depth_ = 0;
        in_string_ = false;
        escape_ = false;
        value_text_.clear();
        value_begin_ = line_.text.size() - 1;
        value(c, true);
    }

    // A value's character; at depth 0, a ',' or '}' outside a string ends it.
    void value(int c, bool first = false) {
        if (!first && !in_string_ && depth_ == 0 && (c == ',' || c == '}')) {
            end_value();
            state_ = c == ',' ? State::BeforeKey : State::Opaque;
            return;
        }
        if (value_text_.size() <= kMaxIdText) value_text_ += static_cast<char>(c);
        if (in_string_) {
            if (escape_) {
                escape_ = false;
            } else if (c == '\\') {
                escape_ = true;
            } else if (c == '"') {
                in_string_ = false;
            }
            return;
        }
        if (c == '"') {
            in_string_ = true;
        } else if (c == '{' || c == '[') {
            ++depth_;
        } else if (c == '}' || c == ']') {
            --depth_;
        }
    }

    void end_value() {
        while (!value_text_.empty() && space(value_text_.back())) value_text_.pop_back();
        if (key_ == "id") {
            // Where it lies in the held text (the ',' or '}' after it is
            // kept already), and its first characters for a line that
            // turns out too long to hold.
            if (!line_.too_long) {
                size_t end = line_.text.size() - 1;
                while (end > value_begin_ && space(line_.text[end - 1])) --end;
                id_span_.emplace(value_begin_, end - value_begin_);
            }
            if (value_text_.size() <= kMaxIdText) line_.id = value_text_;
        }
        if (key_ == "cmd" && value_text_.size() >= 2 && value_text_.front() == '"' && value_text_.back() == '"' &&
            value_text_.find('\\') == std::string::npos) {
            cmd_ = value_text_.substr(1, value_text_.size() - 2);
            if (sink_) sink_->set_limit(body_limit_(&*cmd_));
        }
    }

    void start_body() {
        line_.has_body = true;
        state_ = State::Body;
        const size_t limit = body_limit_(cmd_ ? &*cmd_ : nullptr);
        // Room for the whole limit at once: a body that grows by doubling
        // would briefly hold its old and new copies.
        line_.body.reserve(limit);
        sink_.emplace(line_.body, limit);
        escape_ = false;
        unicode_ = -1;
    }

    // The body string's characters go to the decoder; only its closing
    // quote is kept in the text.
    void put_body(int c) {
        if (unicode_ >= 0) {
            const int h = hex_value(c);
            code_ = code_ * 16 + (h < 0 ? 0 : h);
            if (h < 0) sink_->put('!');
            if (++unicode_ == 4) {
                unicode_ = -1;
                sink_->put(code_ < 0x80 ? code_ : '!');
            }
            return;
        }
        if (escape_) {
            escape_ = false;
            if (c == 'u') {
                unicode_ = 0;
                code_ = 0;
                return;
            }
            // "\/" is "/"; every other escape stands for a character that is
            // no Base64.
            sink_->put(c == '/' ? '/' : '!');
            return;
        }
        if (c == '\\') {
            escape_ = true;
            return;
        }
        if (c == '"') {
            sink_->finish();
            line_.body_invalid = sink_->invalid();
            line_.body_over_limit = sink_->over();
            keep('"');
            state_ = State::Value;
            depth_ = 0;
            in_string_ = false;
            value_text_ = "\"\"";
            return;
        }
        sink_->put(c);
        line_.body_over_limit = sink_->over();
    }

    RequestLine& line_;
    const BodyLimitOf& body_limit_;
    size_t max_text_;
    State state_ = State::Start;
    std::string key_;
    bool key_escape_ = false;
    int key_unicode_ = -1;
    int key_code_ = 0;
    // Where the value being read begins in the held text, and where the
    // last "id" value lies (start, length) once it has ended.
    size_t value_begin_ = 0;
    std::optional<std::pair<size_t, size_t>> id_span_;
    std::string value_text_;
    int depth_ = 0;
    bool in_string_ = false;
    bool escape_ = false;
    int unicode_ = -1;
    int code_ = 0;
    std::optional<std::string> cmd_;
    std::optional<Base64Sink> sink_;
};

}  // namespace

std::optional<RequestLine> read_request_line(std::streambuf& in, const BodyLimitOf& body_limit, size_t max_text) {
    using traits = std::streambuf::traits_type;
    int c = in.sbumpc();
    if (c == traits::eof()) return std::nullopt;
    RequestLine line;
    LineScanner scanner(line, body_limit, max_text);
    for (; c != traits::eof() && c != '\n'; c = in.sbumpc()) scanner.put(c);
    scanner.finish();
    return line;
}

}  // namespace velquin::shell
