// What the input routes hand to the window: texts (private or not), key presses (with the modifiers of
// "mods") and pointer events, with their request forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The modifiers that POST /key can hold around its key, as bits. They go down in this order (Ctrl, Alt,
// Shift, Win), whatever order the request names them in, and come up in the reverse order.
enum KeyModifier : std::uint8_t {
    ModifierCtrl = 1,
    ModifierAlt = 2,
    ModifierShift = 4,
    ModifierWin = 8,
};

// One queued text of /input: UTF-8 as the request delivered it. A private one ("private=1": a password,
// say) never shows in a log line, and goes on the clipboard only in the forms that keep it out of
// clipboard history, cloud clipboard and clipboard managers.
struct QueuedText {
    std::string text;
    bool isPrivate = false;
};

// "1" (private) or "0" (not); false for anything else.
[[nodiscard]] bool ParsePrivateFlag(const std::string& text, bool& isPrivate);
// The characters of a UTF-8 text as the user counts them: code points, each ill-formed part one (it is
// typed as U+FFFD).
[[nodiscard]] std::size_t CharacterCount(const std::string& utf8);
// What a log line shows instead of a private text: "(hidden, 12 characters)".
[[nodiscard]] std::string HiddenText(std::size_t characters);

// Presses of one key that one /key request may ask for ("repeat"): Backspace for a deleted selection.
inline constexpr std::uint16_t kMaxKeyRepeat = 1000;

// One queued key press: the virtual-key code of /key, the modifier bits of its "mods" (0 without) and
// how many times it is pressed ("repeat", 1 without).
struct KeyPress {
    std::uint16_t virtualKey = 0;
    std::uint8_t modifiers = 0;
    std::uint16_t repeat = 1;

    KeyPress(std::uint16_t key = 0, std::uint8_t mods = 0, std::uint16_t count = 1) noexcept
        : virtualKey(key), modifiers(mods), repeat(count)
    {
    }
    bool operator==(const KeyPress&) const = default;
};

// Modifiers is no event of the request form: the server puts the modifiers of "mods" down and up around
// the request's buttons and wheel turns with it.
enum class PointerEventKind : std::uint8_t { Move, Button, Wheel, HorizontalWheel, Modifiers };
enum class PointerButton : std::uint8_t { Left, Right, Middle };
enum class PointerAction : std::uint8_t { Click, Down, Up };

// One event of POST /pointer.
struct PointerEvent {
    PointerEventKind kind = PointerEventKind::Move;
    int dx = 0;      // Move: pixels to the right
    int dy = 0;      // Move: pixels down
    int notches = 0; // Wheel: away from the user (up) is positive; HorizontalWheel: right is positive
    PointerButton button = PointerButton::Left;
    PointerAction action = PointerAction::Click; // Button; Modifiers: Down or Up
    std::uint8_t modifiers = 0;                  // Modifiers: KeyModifier bits

    bool operator==(const PointerEvent&) const = default;
};

inline constexpr int kMaxPointerMove = 2000;         // each of dx and dy, either way
inline constexpr int kMaxWheelNotches = 20;          // either way
inline constexpr std::size_t kMaxPointerEvents = 64; // events in one request

// "ctrl", "alt", "shift" and "win", each at most once, separated by single commas, in any order. False
// for anything else, the empty text too.
[[nodiscard]] bool ParseModifiers(const std::string& text, std::uint8_t& modifiers);
// The names of the bits in press order, comma-separated: "ctrl,shift".
[[nodiscard]] std::string ModifierNames(std::uint8_t modifiers);
// A count from 1 to kMaxKeyRepeat in decimal digits, without sign or leading zero. False for anything else.
[[nodiscard]] bool ParseRepeat(const std::string& text, std::uint16_t& count);

// One "ev" value: "move:DX,DY", "button:B,A" (B left, right or middle; A click, down or up), "wheel:N" or
// "hwheel:N". Numbers are decimal, an optional "-" and at most four digits, within the limits above.
[[nodiscard]] bool ParsePointerEvent(const std::string& text, PointerEvent& event);
// The same form back: "move:3,-4"; the modifiers of "mods" as "mods-down:ctrl,shift" and "mods-up:ctrl,shift".
[[nodiscard]] std::string PointerEventText(const PointerEvent& event);
// Puts the modifiers down right before the first button or wheel event and up right after the last, so
// that they are held for the clicks, drags and turns of the request and for nothing else; moves before
// or after stay outside. Events without a button or wheel event stay as they are.
void HoldModifiersAround(std::vector<PointerEvent>& events, std::uint8_t modifiers);
// How the log shows one event: "left click", "wheel -2"; empty for a move, which is not logged.
[[nodiscard]] std::string PointerEventLogText(const PointerEvent& event);
