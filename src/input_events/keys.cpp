/*
 * Defines the fixed table that gives each position of a KeySet its display name, role and side,
 * and derives the held modifiers from a KeySet. Position i of a KeySet means kTable[i]. Reordering
 * entries therefore changes what every position of a KeySet stands for.
 */
#include "input_events/keys.hpp"

namespace velquin::input {

namespace {

constexpr KeyInfo key(std::string_view name) { return {name, KeyRole::Key, KeySide::None}; }
// Modifier entries have an empty name; role and side identify them instead.
constexpr KeyInfo modifier(KeyRole role, KeySide side) { return {{}, role, side}; }

// Two entries carry the same label: the keypad key just before NumpadDecimal and the one marked
// Return. A name alone therefore does not find a slot. Meta has only a left entry, and CapsLock
// sits among the navigation keys rather than the modifiers.
constexpr std::array<KeyInfo, kKeyCount> kTable = {
    // digits
    key("0"), key("1"), key("2"), key("3"), key("4"), key("5"), key("6"), key("7"), key("8"),
    key("9"),
    // letters
    key("A"), key("B"), key("C"), key("D"), key("E"), key("F"), key("G"), key("H"), key("I"),
    key("J"), key("K"), key("L"), key("M"), key("N"), key("O"), key("P"), key("Q"), key("R"),
    key("S"), key("T"), key("U"), key("V"), key("W"), key("X"), key("Y"), key("Z"),
    // function keys
    key("F1"), key("F2"), key("F3"), key("F4"), key("F5"), key("F6"), key("F7"), key("F8"),
    key("F9"), key("F10"), key("F11"), key("F12"), key("F13"), key("F14"), key("F15"),
    key("F16"), key("F17"), key("F18"), key("F19"), key("F20"),
    // keypad digits
    key("Numpad0"), key("Numpad1"), key("Numpad2"), key("Numpad3"), key("Numpad4"),
    key("Numpad5"), key("Numpad6"), key("Numpad7"), key("Numpad8"), key("Numpad9"),
    // other keypad keys
    key("NumpadAdd"), key("NumpadSubtract"), key("NumpadDivide"), key("NumpadMultiply"),
    key("NumpadEquals"), key("\u21B5"), key("NumpadDecimal"),
    // Esc and space
    key("Esc"), key("Space"),
    // modifiers
    modifier(KeyRole::Control, KeySide::Left), modifier(KeyRole::Control, KeySide::Right),
    modifier(KeyRole::Shift, KeySide::Left), modifier(KeyRole::Shift, KeySide::Right),
    modifier(KeyRole::Alt, KeySide::Left), modifier(KeyRole::Alt, KeySide::Right),
    modifier(KeyRole::Meta, KeySide::Left),
    // navigation and editing
    key("\u21B5"),  // Return
    key("\u2191"), key("\u2193"), key("\u2190"), key("\u2192"),
    key("\u232B"),  // Backspace
    modifier(KeyRole::CapsLock, KeySide::None),
    key("\u21E5"),  // Tab
    key("Home"), key("End"), key("PageUp"), key("PageDown"), key("Insert"), key("Del"),
    // punctuation
    key("`"), key("-"), key("="), key("["), key("]"), key("\\"), key(";"), key("'"), key(","),
    key("."), key("/"),
};

}  // namespace

const std::array<KeyInfo, kKeyCount>& key_table() { return kTable; }

Modifiers modifiers_of(const KeySet& pressed) {
    Modifiers m;
    // Left and right keys fold into one flag per role, so holding both Shift keys equals holding
    // one. CapsLock and ordinary keys set nothing.
    for (size_t i = 0; i < kKeyCount; ++i) {
        if (!pressed[i]) continue;
        switch (kTable[i].role) {
            case KeyRole::Shift: m.shift = true; break;
            case KeyRole::Control: m.ctrl = true; break;
            case KeyRole::Alt: m.alt = true; break;
            case KeyRole::Meta: m.meta = true; break;
            case KeyRole::Key:
            case KeyRole::CapsLock: break;
        }
    }
    return m;
}

}  // namespace velquin::input
