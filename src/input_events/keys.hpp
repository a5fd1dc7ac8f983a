// The keys the input track records, in the order they are looked at: when
// several keys go down within one poll they are recorded in this order. Each
// entry carries the name it is recorded under; modifiers and Caps Lock are
// tracked (a key event tells which modifier groups were held) but never
// recorded as keys themselves.
//
// The input track's values (keys, scroll deltas, the clock in milliseconds)
// live below the input module: the X11 layer that implements input's poller
// and listener needs them but none of input's code.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <string_view>

namespace velquin::input {

enum class KeyRole {
    Key,       // recorded when it goes down
    Shift,     // left or right Shift
    Control,   // left or right Control
    Alt,       // left or right Alt (Option)
    Meta,      // the Super key, standing in for Command
    CapsLock,  // tracked, never recorded
};

enum class KeySide { None, Left, Right };

struct KeyInfo {
    std::string_view name;  // empty for the modifiers and Caps Lock
    KeyRole role = KeyRole::Key;
    KeySide side = KeySide::None;
};

inline constexpr size_t kKeyCount = 107;

// Entry i of the table is bit i of a KeySet.
using KeySet = std::bitset<kKeyCount>;

const std::array<KeyInfo, kKeyCount>& key_table();

// Which modifier groups a set of pressed keys holds.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
};

Modifiers modifiers_of(const KeySet& pressed);

}  // namespace velquin::input
