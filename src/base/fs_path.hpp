// Path helpers for the commands that take a folder or file from outside
// (the page, a request header, a URL): canonical paths, containment tests
// that compare whole components, percent-decoding and the text form of a path.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace velquin::fs_path {

// The absolute path with every symbolic link, "." and ".." resolved; the
// path must exist. A path holding a NUL byte is refused ("file name contained
// an unexpected NUL byte"): the system would silently cut it there.
Result<std::string> canonicalize(const std::string& path);

// True when `path` equals `root` or lies below it, compared component by
// component ("/a/bc" is not below "/a/b"). Both must be canonical.
bool is_within(std::string_view path, std::string_view root);

// `dir` + "/" + `name` (no doubled slash).
std::string join(std::string_view dir, std::string_view name);

// The last component ("" for "/").
std::string_view file_name(std::string_view path);

// The folder that holds the last component ("/" for "/x" and for "/").
std::string parent(std::string_view path);

// The extension of a file name as the system's path functions see it: the
// part after the last ".", none when there is no "." or the only one is the
// first character. `stem` is the name without that "." and extension.
bool has_extension(std::string_view name);
std::string_view extension(std::string_view name);
std::string_view stem(std::string_view name);

// "%" + two hexadecimal digits (either case) becomes that byte; everything
// else, a lone "%" and "+" included, is copied unchanged.
std::string percent_decode(std::string_view text);

// The path as text: UTF-8 with U+FFFD in place of every invalid sequence.
std::string to_text(std::string_view path);

// A "file://" URI for an absolute path, every byte outside the unreserved
// set and "/" percent-encoded.
std::string file_uri(std::string_view absolute_path);

}  // namespace velquin::fs_path
