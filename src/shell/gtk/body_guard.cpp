#include "body_guard.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <cstdint>
#include <cstdio>

#include "commands/raw_limits.hpp"
#include "json/value.hpp"

namespace velquin::shell::gtk {

namespace {

// Every builtin the wrapper uses is taken before any of the page's scripts
// runs, and everything that holds the mark stays inside it, so that a page
// script can neither read the mark nor attach it to a body of its own. The
// body it sends is a string or bytes read once from the caller, or else the
// bytes WebKit itself reads from what the caller gave (a Blob, a File, a
// form, a stream). WebKit copies a whole body into the program's process
// before the program sees any of it, so a body over its command's limit is
// refused here, in the program's words, without being sent. A request that
// bypasses the wrapper (a worker, XMLHttpRequest) carries no mark and is
// refused unread.
constexpr std::string_view kScript = R"JS((() => {
  const mark = "@MARK@";
  const limits = @LIMITS@;
  const prefix = "velquin://app/__invoke/";
  const apply = Reflect.apply;
  const hasOwn = Object.hasOwn;
  const nativeFetch = window.fetch;
  const NativeRequest = window.Request;
  const NativeResponse = window.Response;
  const NativeHeaders = window.Headers;
  const NativeTextEncoder = window.TextEncoder;
  const resolve = Promise.resolve.bind(Promise);
  const reject = Promise.reject.bind(Promise);
  const then = Promise.prototype.then;
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const urlOf = getter(NativeRequest.prototype, "url");
  const methodOf = getter(NativeRequest.prototype, "method");
  const headersOf = getter(NativeRequest.prototype, "headers");
  const signalOf = getter(NativeRequest.prototype, "signal");
  const responseHeadersOf = getter(NativeResponse.prototype, "headers");
  const bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  const typedLength = getter(Object.getPrototypeOf(Uint8Array.prototype), "byteLength");
  const viewLength = getter(DataView.prototype, "byteLength");
  const requestBytes = NativeRequest.prototype.arrayBuffer;
  const responseBytes = NativeResponse.prototype.arrayBuffer;
  const setHeader = NativeHeaders.prototype.set;
  const getHeader = NativeHeaders.prototype.get;
  const encode = NativeTextEncoder.prototype.encode;
  const startsWith = String.prototype.startsWith;
  const slice = String.prototype.slice;
  const indexOf = String.prototype.indexOf;
  const decode = decodeURIComponent;
  const isView = ArrayBuffer.isView;
  const call = (f, self, ...args) => apply(f, self, args);
  // The size of bytes or a string as sent; -1 for anything else.
  const sizeOf = (v) => {
    if (typeof v === "string") return call(typedLength, call(encode, new NativeTextEncoder(), v));
    if (isView(v)) {
      try { return call(typedLength, v); } catch { return call(viewLength, v); }
    }
    try { return call(bufferLength, v); } catch { return -1; }
  };
  const limitOf = (url) => {
    let name = call(slice, url, prefix.length);
    for (const stop of ["?", "#"]) {
      const end = call(indexOf, name, stop);
      if (end >= 0) name = call(slice, name, 0, end);
    }
    try { name = decode(name); } catch { /* the program reads the name as sent */ }
    return hasOwn(limits.commands, name) ? limits.commands[name] : limits.other;
  };
  const send = (request, body, contentType) => {
    const url = call(urlOf, request);
    const [most, refusal] = limitOf(url);
    if (sizeOf(body) > most) {
      return resolve(new NativeResponse(refusal, { status: 413, headers: { "content-type": "text/plain" } }));
    }
    const headers = new NativeHeaders(call(headersOf, request));
    if (contentType && call(getHeader, headers, "content-type") === null) call(setHeader, headers, "content-type", contentType);
    call(setHeader, headers, "x-velquin-body", mark);
    return call(nativeFetch, window, url,
      { __proto__: null, method: call(methodOf, request), headers, body, signal: call(signalOf, request) });
  };
  const fetch = function fetch(input, init) {
    let body;
    let request;
    try {
      // The body is read once, and left out of the request made here for
      // its address, method and headers (a large body is not copied).
      const given = init === undefined || init === null ? undefined : init;
      body = given === undefined ? undefined : given.body;
      request = new NativeRequest(input, given === undefined ? undefined
        : { __proto__: null, method: given.method, headers: given.headers, signal: given.signal });
    } catch (err) {
      return reject(err);
    }
    if (!call(startsWith, call(urlOf, request), prefix)) return call(nativeFetch, window, input, init);
    const method = call(methodOf, request);
    if (method === "GET" || method === "HEAD") return send(request, undefined);
    if (typeof body === "string" || sizeOf(body) >= 0) return send(request, body);
    // Anything else is turned into its bytes by WebKit in this process: the
    // caller's body, or the body of the Request it gave.
    let bytes;
    let contentType = null;
    try {
      if (body === undefined || body === null) {
        bytes = call(requestBytes, request);
      } else {
        const response = new NativeResponse(body);
        contentType = call(getHeader, call(responseHeadersOf, response), "content-type");
        bytes = call(responseBytes, response);
      }
    } catch (err) {
      return reject(err);
    }
    return call(then, bytes, (b) => send(request, b, contentType));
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
    // The limits as the bridge applies them: [bytes, refusal] for each
    // command that takes a body, and for any other name.
    auto limit = [](std::string_view command) {
        const commands::BodyLimit l = commands::raw_body_limit(command);
        std::string text;
        json::append_escaped(text, l.refusal);
        return "[" + std::to_string(l.bytes) + "," + text + "]";
    };
    const std::string limits = "{\"commands\":{\"append_camera_file\":" + limit("append_camera_file") +
                               ",\"append_camera_frame\":" + limit("append_camera_frame") +
                               "},\"other\":" + limit("") + "}";
    std::string script(kScript);
    script.replace(script.find("@MARK@"), 6, token);
    script.replace(script.find("@LIMITS@"), 8, limits);
    return script;
}

bool body_marked(WebKitURISchemeRequest* request, const std::string& token) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* mark = headers ? soup_message_headers_get_one(headers, std::string(kBodyMarkHeader).c_str()) : nullptr;
    return mark != nullptr && !token.empty() && token == mark;
}

}  // namespace velquin::shell::gtk
