#include "error.hpp"

#include <cstring>

namespace velquin {

Error Error::os(int errnum) {
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    Error error(std::string(text) + " (os error " + std::to_string(errnum) + ")");
    error.set_os_error(errnum);
    return error;
}

std::string err_str(const Error& error) {
    std::string out;
    for (const auto& phrase : error.chain()) {
        if (!out.empty()) out += ": ";
        out += phrase;
    }
    return out;
}

}  // namespace velquin
