#include "body_guard.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <cstdint>
#include <cstdio>

namespace velquin::shell::gtk {

namespace {

// Every builtin the wrapper uses is taken before any of the page's scripts
// runs, and everything that holds the mark stays inside it, so that a page
// script can neither read the mark nor attach it to a body of its own. The
// body it sends is a string or bytes read once from the caller, or else the
// bytes WebKit itself reads from the request (a Blob, a File, a form, a
// stream). A request that bypasses the wrapper (a worker, XMLHttpRequest, a
// frame) carries no mark and is refused unread.
constexpr std::string_view kScript = R"JS((() => {
  const mark = "@MARK@";
  const prefix = "velquin://app/__invoke/";
  const apply = Reflect.apply;
  const nativeFetch = window.fetch;
  const NativeRequest = window.Request;
  const NativeHeaders = window.Headers;
  const NativePromise = Promise;
  const reject = Promise.reject.bind(Promise);
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const urlOf = getter(NativeRequest.prototype, "url");
  const methodOf = getter(NativeRequest.prototype, "method");
  const headersOf = getter(NativeRequest.prototype, "headers");
  const signalOf = getter(NativeRequest.prototype, "signal");
  const byteLength = getter(ArrayBuffer.prototype, "byteLength");
  const bytesOf = NativeRequest.prototype.arrayBuffer;
  const setHeader = NativeHeaders.prototype.set;
  const then = NativePromise.prototype.then;
  const startsWith = String.prototype.startsWith;
  const isView = ArrayBuffer.isView;
  const isBuffer = (v) => { try { apply(byteLength, v, []); return true; } catch { return false; } };
  const send = (request, body) => {
    const headers = new NativeHeaders(apply(headersOf, request, []));
    apply(setHeader, headers, ["x-velquin-body", mark]);
    return apply(nativeFetch, window, [apply(urlOf, request, []),
      { __proto__: null, method: apply(methodOf, request, []), headers, body, signal: apply(signalOf, request, []) }]);
  };
  const fetch = function fetch(input, init) {
    let body;
    let request;
    try {
      body = init === undefined || init === null ? undefined : init.body;
      request = new NativeRequest(input, init);
    } catch (err) {
      return reject(err);
    }
    if (!apply(startsWith, apply(urlOf, request, []), [prefix])) return apply(nativeFetch, window, [request]);
    const method = apply(methodOf, request, []);
    if (method === "GET" || method === "HEAD") return send(request, undefined);
    if (typeof body === "string" || isView(body) || isBuffer(body)) return send(request, body);
    return apply(then, apply(bytesOf, request, []), [(bytes) => send(request, bytes)]);
  };
  Object.defineProperty(window, "fetch", { value: fetch, writable: true, configurable: true, enumerable: true });
})();)JS";

}  // namespace

std::string new_body_token() {
    uint8_t bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Without the kernel's randomness, GLib's generator (seeded from the
    // clock and the process) still keeps the mark from any fixed value.
    for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(g_random_int());
    std::string out;
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

std::string body_guard_script(const std::string& token) {
    std::string script(kScript);
    const auto at = script.find("@MARK@");
    script.replace(at, 6, token);
    return script;
}

bool body_marked(WebKitURISchemeRequest* request, const std::string& token) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* mark = headers ? soup_message_headers_get_one(headers, std::string(kBodyMarkHeader).c_str()) : nullptr;
    return mark != nullptr && !token.empty() && token == mark;
}

}  // namespace velquin::shell::gtk
