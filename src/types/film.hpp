// The film look of the exported frames and the simulated camera operator's
// movement of the card. Their presets are read from any string: a listed
// spelling selects its preset, every other string the first one, so an old or
// mistyped preset never makes a project unreadable.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "../json/record.hpp"

namespace velquin {

enum class FilmPreset { Classic, Vintage, Noir, Technicolor, Cinema, Bleach };
enum class OperatorPreset { Cinematic, Documentary, Action, Sports, Vlog, Horror, Handheld };

// A default-constructed value is the one a project without a "film" key gets.
struct FilmEmulation {
    FilmPreset preset = FilmPreset::Classic;
    double intensity = 0.0;  // percent; 0 or less means no film look
    bool operator==(const FilmEmulation&) const = default;
};

// A default-constructed value is the one a project without a
// "cameraOperator" key gets: no movement.
struct CameraOperator {
    std::optional<OperatorPreset> preset;  // none: no movement whatever the intensity
    double intensity = 0.0;                // percent; 0 or less means no movement
    bool operator==(const CameraOperator&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <class E>
struct PresetNames;

template <>
struct PresetNames<velquin::FilmPreset> {
    static constexpr std::array<std::string_view, 6> names = {"classic", "vintage",     "noir",
                                                              "technicolor", "cinema", "bleach"};
};

template <>
struct PresetNames<velquin::OperatorPreset> {
    static constexpr std::array<std::string_view, 7> names = {
        "cinematic", "documentary", "action", "sports", "vlog", "horror", "handheld"};
};

// A preset that takes every string: the exact spelling of a listed preset
// gives it, anything else the first preset. Only a non-string fails.
template <class E>
struct CatchAllPresetCodec {
    static constexpr auto& names = PresetNames<E>::names;

    static std::string_view expected() { return "a string"; }
    static E lookup(std::string_view s) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == s) return static_cast<E>(i);
        }
        return static_cast<E>(0);
    }
    static Res<E> from_value(const Value& v) {
        auto s = v.as_string();
        if (!s) return std::unexpected(invalid_type(describe(v), expected()));
        return lookup(*s);
    }
    static Res<E> from_stream(Scanner& sc) {
        auto s = Codec<std::string>::from_stream(sc);
        if (!s) return std::unexpected(s.error());
        return lookup(*s);
    }
    static void write(Writer& w, E v) { w.string(names[static_cast<size_t>(v)]); }
};

template <>
struct Codec<velquin::FilmPreset> : CatchAllPresetCodec<velquin::FilmPreset> {};
template <>
struct Codec<velquin::OperatorPreset> : CatchAllPresetCodec<velquin::OperatorPreset> {};

template <>
struct RecordDecl<velquin::FilmEmulation> {
    using T = velquin::FilmEmulation;
    static constexpr std::string_view name = "FilmEmulation";
    static constexpr auto fields =
        std::make_tuple(field("preset", &T::preset), field("intensity", &T::intensity));
};

// `preset` comes before the required `intensity`, so an empty array form
// fails at position 1, like a one-element one.
template <>
struct RecordDecl<velquin::CameraOperator> {
    using T = velquin::CameraOperator;
    static constexpr std::string_view name = "CameraOperator";
    static constexpr auto fields =
        std::make_tuple(field("preset", &T::preset), field("intensity", &T::intensity));
};

// Their JSON code is compiled once, in film.cpp.
VELQUIN_JSON_EXTERN(velquin::FilmEmulation);
VELQUIN_JSON_EXTERN(velquin::CameraOperator);

}  // namespace velquin::json
