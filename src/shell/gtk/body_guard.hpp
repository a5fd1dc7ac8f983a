// Request bodies the program can read. WebKit hands a scheme request's body
// to the window's process as it was given to fetch; a body made of a Blob (a
// File, a form with files) names the web process's blob store, which the
// window's process does not have, and asking WebKit for such a body's stream
// (webkit_uri_scheme_request_get_http_body) dereferences a null pointer
// inside WebKit. The handler cannot tell such a body from its request, so
// the page's own fetch turns every command body into its bytes and marks the
// request with a secret the page's scripts cannot read; a body without the
// mark is refused unread.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace velquin::shell::gtk {

// A fresh secret for the life of the process (32 hex digits).
std::string new_body_token();

// The script put first into every page of the program: it wraps the page's
// fetch so that a body sent to the command path is sent as its bytes, with
// the mark `token`.
std::string body_guard_script(const std::string& token);

// The request carries the mark `token`: its body was made bytes by the
// page's fetch, so WebKit can read it.
bool body_marked(WebKitURISchemeRequest* request, const std::string& token);

// The header that carries the mark.
inline constexpr std::string_view kBodyMarkHeader = "x-velquin-body";

// The refusal of a body without the mark.
inline constexpr const char* kUnreadableBody =
    "this request's body cannot be read: a command body is sent with the page's own fetch";

}  // namespace velquin::shell::gtk
