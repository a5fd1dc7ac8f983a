/*
 * Provides string-level path helpers that touch the file system only in `canonicalize`. The
 * component-aware checks (`is_within`, `file_name`, `parent`) treat trailing slashes and the root
 * "/" as special cases. `extension`, `has_extension` and `stem` share one rule for finding the
 * dot.
 */
#include "fs_path.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "utf8.hpp"

namespace velquin::fs_path {

Result<std::string> canonicalize(const std::string& path) {
    if (path.find('\0') != std::string::npos) return fail("file name contained an unexpected NUL byte");
    // realpath with a null buffer allocates the result with malloc, so the unique_ptr releases it
    // with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(Error::os(errno));
    return std::string(resolved.get());
}

bool is_within(std::string_view path, std::string_view root) {
    // The root needs its own case, because the general test would require a slash after the first
    // "/", and "/x" would then not count as within "/".
    if (root == "/") return !path.empty() && path[0] == '/';
    if (!path.starts_with(root)) return false;
    // With root "/a/b", "/a/bc" has 'c' after the prefix and is refused, while "/a/b/c" has '/'
    // and passes.
    return path.size() == root.size() || path[root.size()] == '/';
}

std::string join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // An empty `dir` also gets the slash, so join("", "x") is "/x".
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string_view file_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return path;
    return path.substr(slash + 1);
}

std::string parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    // A name with no slash, such as "x", lies in the current folder ".".
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

namespace {

size_t extension_dot(std::string_view name) {
    if (name == "..") return std::string_view::npos;
    auto dot = name.rfind('.');
    // A leading dot, as in ".bashrc", is no extension; "a." still has one, an empty one.
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool has_extension(std::string_view name) { return extension_dot(name) != std::string_view::npos; }

std::string_view extension(std::string_view name) {
    auto dot = extension_dot(name);
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view stem(std::string_view name) {
    auto dot = extension_dot(name);
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs both digits inside the text; a "%" with fewer than two characters after it is
        // copied as is.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, the byte '/'.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string to_text(std::string_view path) { return to_utf8_lossy(path); }

std::string file_uri(std::string_view absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolute_path) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace velquin::fs_path
