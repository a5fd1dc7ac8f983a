// The records of the desktop shell's operations (windows, monitors, dialogs,
// events between windows, the page's log lines): what the page sends with
// each operation and what the shell answers. The operations themselves are
// listed in commands/shell_ops.hpp; the page's TypeScript view of both is
// generated from them (ui/src/api/shell.gen.ts).
//
// A request key that is not `Required` may be left out by the page; the shell
// answers with every key of its answer records. Sizes and positions the page
// sends are logical pixels, those the shell answers are physical pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../json/record.hpp"
#include "page_type.hpp"

namespace velquin {

// ---------------------------------------------------------------- answers

struct PhysicalSize {
    // Physical pixels, as the shell reports them in its answers.
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// A point in physical pixels; int64_t admits negative coordinates as well as positive ones.
struct PhysicalPosition {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

// A second rectangle built from the same two records, nested under the keys position and size.
struct MonitorArea {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const MonitorArea&) const = default;
};

// One monitor; position and size in physical pixels.
struct Monitor {
    // Optional, because a monitor may be reported without a name.
    std::optional<std::string> name;
    // The ratio of physical to logical pixels; the default of 1 makes the two equal.
    int64_t scale_factor = 1;
    PhysicalPosition position;
    PhysicalSize size;
    // Serialized under the key workArea, in the same physical pixels as position and size.
    MonitorArea work_area;
    bool operator==(const Monitor&) const = default;
};

// What an open dialog answers: the chosen path, every chosen path when the
// page asked for several, or null when the user cancelled.
struct OpenDialogChoice {
    // Whether the page asked for several paths. In the codec below, this flag alone decides
    // between writing a list and writing a single path.
    bool multiple = false;
    // When multiple is false, only the first path is written, and an empty list is written as
    // null, the same as a cancel.
    std::optional<std::vector<std::string>> paths;  // none: cancelled
    bool operator==(const OpenDialogChoice&) const = default;
};

// ---------------------------------------------------------------- requests

enum class PageLogLevel { Error, Warn, Info };

// A new window; positions and sizes in logical pixels. `url` is relative to
// the page's origin.
struct WindowOptions {
    // The only WindowOptions key declared without Presence::Default.
    std::string url;
    std::optional<std::string> title;
    // Geometry that the page leaves out stays std::nullopt, so the shell can tell an unset value
    // from an explicit zero.
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    // Same rule as width and height: optional, in logical pixels.
    std::optional<double> min_width;
    std::optional<double> min_height;
    // Each flag is tri-state: nullopt when the page left the key out, otherwise the page's own
    // true or false.
    std::optional<bool> transparent;
    std::optional<bool> decorations;
    std::optional<bool> always_on_top;
    std::optional<bool> skip_taskbar;
    std::optional<bool> resizable;
    std::optional<bool> focus;
    std::optional<bool> shadow;
    bool operator==(const WindowOptions&) const = default;
};

// One filter entry of a file dialog: a display name and its list of extensions.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const DialogFilter&) const = default;
};

// Every key is declared with Presence::Default. An empty object therefore reads as a single-file,
// non-directory dialog with no title, no default path and no filters.
struct OpenDialogOptions {
    std::optional<std::string> title;
    bool multiple = false;
    bool directory = false;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
    bool operator==(const OpenDialogOptions&) const = default;
};

// Like OpenDialogOptions without multiple and directory; here too every key may be left out, so {}
// reads as a save dialog with no title, default path or filters.
struct SaveDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
    bool operator==(const SaveDialogOptions&) const = default;
};

// The messages of the operations, without their "shell" key. A window
// operation without a `label` addresses the window that sent it. Sizes and
// positions are optional here only so that the shell can refuse a missing or
// non-finite one with its own words.
struct NoRequest {};

// An event for other windows: the event name plus a payload of any JSON shape, held as a
// json::Value rather than as a typed record.
struct EmitRequest {
    std::string event;
    json::Value payload;  // null when left out
};

struct LogRequest {
    // level is declared Default, so a message sent without a level reads as Error, the value this
    // member is initialized to.
    PageLogLevel level = PageLogLevel::Error;
    std::string message;
};

// Only label is declared Default here; options is declared without a presence, like WindowOptions'
// url.
struct CreateWindowRequest {
    std::optional<std::string> label;
    WindowOptions options;
};

// For operations that need nothing but a target window. label is Default, so an empty object {}
// addresses the window that sent it.
struct WindowRequest {
    std::optional<std::string> label;
};

struct WindowSizeRequest {
    std::optional<std::string> label;
    std::optional<double> width;
    std::optional<double> height;
};

// The logical-pixel counterpart of PhysicalPosition, in double rather than int64_t.
struct WindowPositionRequest {
    std::optional<std::string> label;
    std::optional<double> x;
    std::optional<double> y;
};

struct WindowResizableRequest {
    std::optional<std::string> label;
    // Both keys are Default, so an empty object makes the sending window non-resizable through
    // this false default.
    bool resizable = false;
};

// options is Default, so {} reads as the all-default OpenDialogOptions: one file, not a directory,
// no filters.
struct OpenDialogRequest {
    OpenDialogOptions options;
};

// As with OpenDialogRequest, {} reads as the all-default SaveDialogOptions.
struct SaveDialogRequest {
    SaveDialogOptions options;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct RecordDecl<velquin::PhysicalSize> {
    using T = velquin::PhysicalSize;
    // The name that the registry lists for this type and that the page's TypeScript declaration
    // uses.
    static constexpr std::string_view name = "PhysicalSize";
    static constexpr auto fields = std::make_tuple(field("width", &T::width), field("height", &T::height));
};

template <>
struct RecordDecl<velquin::PhysicalPosition> {
    using T = velquin::PhysicalPosition;
    static constexpr std::string_view name = "PhysicalPosition";
    static constexpr auto fields = std::make_tuple(field("x", &T::x), field("y", &T::y));
};

template <>
struct RecordDecl<velquin::MonitorArea> {
    using T = velquin::MonitorArea;
    static constexpr std::string_view name = "MonitorArea";
    // The nested values are read and written through the PhysicalPosition and PhysicalSize
    // declarations above.
    static constexpr auto fields = std::make_tuple(field("position", &T::position), field("size", &T::size));
};

template <>
struct RecordDecl<velquin::Monitor> {
    using T = velquin::Monitor;
    static constexpr std::string_view name = "Monitor";
    // The snake_case members map to camelCase keys, for example scale_factor to scaleFactor and
    // work_area to workArea.
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("scaleFactor", &T::scale_factor),
                        field("position", &T::position), field("size", &T::size), field("workArea", &T::work_area));
};

// Written only: a path, a list of paths or null.
template <>
struct Codec<velquin::OpenDialogChoice> {
    // Traced cases: paths {"a"} with multiple false writes "a"; with multiple true it writes
    // ["a"]. paths {} with multiple false writes null, and with multiple true it writes []. A
    // paths of nullopt writes null whatever multiple says.
    static void write(Writer& w, const velquin::OpenDialogChoice& c) {
        if (!c.paths) {
            // Cancelled: null, whatever multiple says.
            w.null();
        } else if (c.multiple) {
            // The whole list, even an empty one, which writes [].
            Codec<std::vector<std::string>>::write(w, *c.paths);
        } else if (c.paths->empty()) {
            // An empty list for a single choice collapses to null, the same shape as a cancel.
            w.null();
        } else {
            // Any paths after the first are not written.
            w.string(c.paths->front());
        }
    }
};

template <>
struct EnumDecl<velquin::PageLogLevel> {
    // The wire strings, one per enumerator, listed in the order Error, Warn, Info.
    static constexpr std::array<std::string_view, 3> names = {"error", "warn", "info"};
};

template <>
struct RecordDecl<velquin::WindowOptions> {
    using T = velquin::WindowOptions;
    static constexpr std::string_view name = "WindowOptions";
    // minWidth, minHeight, alwaysOnTop and skipTaskbar are the camelCase keys of the snake_case
    // members.
    static constexpr auto fields = std::make_tuple(
        field("url", &T::url), field("title", &T::title, Presence::Default), field("x", &T::x, Presence::Default),
        field("y", &T::y, Presence::Default), field("width", &T::width, Presence::Default),
        field("height", &T::height, Presence::Default), field("minWidth", &T::min_width, Presence::Default),
        field("minHeight", &T::min_height, Presence::Default),
        field("transparent", &T::transparent, Presence::Default),
        field("decorations", &T::decorations, Presence::Default),
        field("alwaysOnTop", &T::always_on_top, Presence::Default),
        field("skipTaskbar", &T::skip_taskbar, Presence::Default),
        field("resizable", &T::resizable, Presence::Default), field("focus", &T::focus, Presence::Default),
        field("shadow", &T::shadow, Presence::Default));
};

template <>
struct RecordDecl<velquin::DialogFilter> {
    using T = velquin::DialogFilter;
    static constexpr std::string_view name = "DialogFilter";
    static constexpr auto fields = std::make_tuple(field("name", &T::name), field("extensions", &T::extensions));
};

template <>
struct RecordDecl<velquin::OpenDialogOptions> {
    using T = velquin::OpenDialogOptions;
    static constexpr std::string_view name = "OpenDialogOptions";
    static constexpr auto fields = std::make_tuple(
        field("title", &T::title, Presence::Default), field("multiple", &T::multiple, Presence::Default),
        field("directory", &T::directory, Presence::Default),
        field("defaultPath", &T::default_path, Presence::Default), field("filters", &T::filters, Presence::Default));
};

template <>
struct RecordDecl<velquin::SaveDialogOptions> {
    using T = velquin::SaveDialogOptions;
    static constexpr std::string_view name = "SaveDialogOptions";
    static constexpr auto fields =
        std::make_tuple(field("title", &T::title, Presence::Default),
                        field("defaultPath", &T::default_path, Presence::Default),
                        field("filters", &T::filters, Presence::Default));
};

template <>
struct RecordDecl<velquin::NoRequest> {
    // No using T and an empty field tuple: the record has no keys at all, so it reads from an
    // empty object.
    static constexpr std::string_view name = "NoRequest";
    static constexpr auto fields = std::tuple<>();
};

template <>
struct RecordDecl<velquin::EmitRequest> {
    using T = velquin::EmitRequest;
    static constexpr std::string_view name = "EmitRequest";
    static constexpr auto fields =
        std::make_tuple(field("event", &T::event), field("payload", &T::payload, Presence::Default));
};

template <>
struct RecordDecl<velquin::LogRequest> {
    using T = velquin::LogRequest;
    static constexpr std::string_view name = "LogRequest";
    static constexpr auto fields =
        std::make_tuple(field("level", &T::level, Presence::Default), field("message", &T::message));
};

template <>
struct RecordDecl<velquin::CreateWindowRequest> {
    using T = velquin::CreateWindowRequest;
    static constexpr std::string_view name = "CreateWindowRequest";
    static constexpr auto fields =
        std::make_tuple(field("label", &T::label, Presence::Default), field("options", &T::options));
};

template <>
struct RecordDecl<velquin::WindowRequest> {
    using T = velquin::WindowRequest;
    static constexpr std::string_view name = "WindowRequest";
    static constexpr auto fields = std::make_tuple(field("label", &T::label, Presence::Default));
};

template <>
struct RecordDecl<velquin::WindowSizeRequest> {
    using T = velquin::WindowSizeRequest;
    static constexpr std::string_view name = "WindowSizeRequest";
    // All three keys are Default, so a request with only width still reads; height is left nullopt
    // and reaches the shell unset.
    static constexpr auto fields =
        std::make_tuple(field("label", &T::label, Presence::Default), field("width", &T::width, Presence::Default),
                        field("height", &T::height, Presence::Default));
};

template <>
struct RecordDecl<velquin::WindowPositionRequest> {
    using T = velquin::WindowPositionRequest;
    static constexpr std::string_view name = "WindowPositionRequest";
    // Same shape as the size request: label, x and y are all Default, and any of them can arrive
    // unset.
    static constexpr auto fields =
        std::make_tuple(field("label", &T::label, Presence::Default), field("x", &T::x, Presence::Default),
                        field("y", &T::y, Presence::Default));
};

template <>
struct RecordDecl<velquin::WindowResizableRequest> {
    using T = velquin::WindowResizableRequest;
    static constexpr std::string_view name = "WindowResizableRequest";
    // label and resizable are both Default; see the struct for what an empty object does.
    static constexpr auto fields = std::make_tuple(field("label", &T::label, Presence::Default),
                                                   field("resizable", &T::resizable, Presence::Default));
};

template <>
struct RecordDecl<velquin::OpenDialogRequest> {
    using T = velquin::OpenDialogRequest;
    static constexpr std::string_view name = "OpenDialogRequest";
    // Declared Default, so the page may send no options key at all.
    static constexpr auto fields = std::make_tuple(field("options", &T::options, Presence::Default));
};

template <>
struct RecordDecl<velquin::SaveDialogRequest> {
    using T = velquin::SaveDialogRequest;
    static constexpr std::string_view name = "SaveDialogRequest";
    static constexpr auto fields = std::make_tuple(field("options", &T::options, Presence::Default));
};

}  // namespace velquin::json

namespace velquin::types {

template <>
struct PageType<velquin::OpenDialogChoice> {
    // The page sees the codec's three shapes as one TypeScript union. Nothing ties this string to
    // the codec, so the two have to change together.
    static std::string of(const PageNames&) { return "string | string[] | null"; }
};

}  // namespace velquin::types

namespace velquin::json {

// Their JSON code is compiled once, in shell_records.cpp.
VELQUIN_JSON_EXTERN(velquin::PhysicalSize);
VELQUIN_JSON_EXTERN(velquin::PhysicalPosition);
VELQUIN_JSON_EXTERN(velquin::MonitorArea);
VELQUIN_JSON_EXTERN(velquin::Monitor);
VELQUIN_JSON_EXTERN(velquin::WindowOptions);
VELQUIN_JSON_EXTERN(velquin::DialogFilter);
VELQUIN_JSON_EXTERN(velquin::OpenDialogOptions);
VELQUIN_JSON_EXTERN(velquin::SaveDialogOptions);
// NoRequest through SaveDialogRequest are the operation messages, which neither registry table
// lists by name.
VELQUIN_JSON_EXTERN(velquin::NoRequest);
VELQUIN_JSON_EXTERN(velquin::EmitRequest);
VELQUIN_JSON_EXTERN(velquin::LogRequest);
VELQUIN_JSON_EXTERN(velquin::CreateWindowRequest);
VELQUIN_JSON_EXTERN(velquin::WindowRequest);
VELQUIN_JSON_EXTERN(velquin::WindowSizeRequest);
VELQUIN_JSON_EXTERN(velquin::WindowPositionRequest);
VELQUIN_JSON_EXTERN(velquin::WindowResizableRequest);
VELQUIN_JSON_EXTERN(velquin::OpenDialogRequest);
VELQUIN_JSON_EXTERN(velquin::SaveDialogRequest);

}  // namespace velquin::json
