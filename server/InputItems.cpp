// The request forms of modifiers and pointer events. Strict on purpose: a page that sends anything else
// has a fault, and guessing what it meant could press or click something the user never asked for.
#include "server/InputItems.h"

#include "app/TextConvert.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Turns request parameter texts into checked values and turns those values back into text for
// logs. Each parser writes its output argument only on success, so a refused text leaves the
// caller's value as it was. The name tables serve both directions, which keeps parsing and
// printing in step. After parsing, HoldModifiersAround wraps a batch of pointer events in modifier
// events that ParsePointerEvent itself never produces.
struct ModifierName {
    std::string_view name;
    KeyModifier bit;
};

// The order here is the order ModifierNames prints, so "win,ctrl" is parsed and comes back as
// "ctrl,win".
constexpr std::array<ModifierName, 4> kModifierNames{{
    {"ctrl", ModifierCtrl},
    {"alt", ModifierAlt},
    {"shift", ModifierShift},
    {"win", ModifierWin},
}};

// Positions are cast straight to PointerButton and PointerAction, and the enumerators index back
// into these tables, so both must keep the order of their enums: "middle" at 2 is
// PointerButton::Middle.
constexpr std::array<std::string_view, 3> kButtonNames{"left", "right", "middle"};
constexpr std::array<std::string_view, 3> kActionNames{"click", "down", "up"};

// An optional "-" and one to four digits.
bool ParseNumber(std::string_view text, int limit, int& value)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    // The length cap keeps magnitude at 9999 or less, so the sum below cannot overflow. A lone "-"
    // is empty by now and is refused too.
    if (text.empty() || text.size() > 4) {
        return false;
    }
    int magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (c - '0');
    }
    // Comparing the magnitude applies one limit to both signs: with 2000, "-2000" passes and
    // "-2001" fails.
    if (magnitude > limit) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

template <typename Names> bool IndexOf(const Names& names, std::string_view text, std::size_t& index)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            index = i;
            return true;
        }
    }
    return false;
}

// Splits "a,b" at its one comma; false when there is none or more than one.
bool SplitPair(std::string_view text, std::string_view& first, std::string_view& second)
{
    const auto comma = text.find(',');
    // Either half may still be empty: "3," splits into "3" and "". ParsePointerEvent refuses that
    // afterwards, as neither ParseNumber nor the name tables accept an empty text.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return false;
    }
    first = text.substr(0, comma);
    second = text.substr(comma + 1);
    return true;
}

} // namespace

bool ParseModifiers(const std::string& text, std::uint8_t& modifiers)
{
    std::uint8_t bits = 0;
    std::string_view rest(text);
    for (;;) {
        const auto comma = rest.find(',');
        // With no comma left, the npos count takes the whole rest, so the last name is checked
        // before the loop ends.
        const std::string_view name = rest.substr(0, comma);
        bool known = false;
        for (const ModifierName& entry : kModifierNames) {
            if (entry.name == name) {
                if ((bits & entry.bit) != 0) {
                    return false; // named twice
                }
                bits = static_cast<std::uint8_t>(bits | entry.bit);
                known = true;
            }
        }
        if (!known) {
            return false; // also an empty name: "", "ctrl,", ",ctrl"
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    modifiers = bits;
    return true;
}

std::string ModifierNames(std::uint8_t modifiers)
{
    std::string names;
    for (const ModifierName& entry : kModifierNames) {
        if ((modifiers & entry.bit) != 0) {
            if (!names.empty()) {
                names += ',';
            }
            names += entry.name;
        }
    }
    return names;
}

bool ParseRepeat(const std::string& text, std::uint16_t& count)
{
    int value = 0;
    // ParseNumber would accept "0", "007" and "-5", so the first character is tested before it.
    // What passes is 1 to 1000, which fits the 16-bit count.
    if (text.empty() || text.front() == '0' || text.front() == '-' || !ParseNumber(text, kMaxKeyRepeat, value)) {
        return false;
    }
    count = static_cast<std::uint16_t>(value);
    return true;
}

bool ParsePrivateFlag(const std::string& text, bool& isPrivate)
{
    if (text != "0" && text != "1") {
        return false;
    }
    isPrivate = text == "1";
    return true;
}

std::size_t CharacterCount(const std::string& utf8)
{
    const std::wstring wide = Utf8ToWide(utf8);
    // A character beyond the BMP is two UTF-16 units where wchar_t has 16 bits: count the high ones only.
    return static_cast<std::size_t>(std::count_if(wide.begin(), wide.end(), [](wchar_t unit) {
        const auto code = static_cast<std::uint32_t>(unit);
        // U+1F600 arrives as D83D DE00 and counts once, because DE00 is skipped. Where wchar_t is
        // wider, a unit is a whole character and the size test counts them all.
        return sizeof(wchar_t) > 2 || code < 0xDC00 || code > 0xDFFF;
    }));
}

std::string HiddenText(std::size_t characters)
{
    return "(hidden, " + std::to_string(characters) + (characters == 1 ? " character)" : " characters)");
}

bool ParsePointerEvent(const std::string& text, PointerEvent& event)
{
    const std::string_view whole(text);
    // Only the first colon separates. A further one stays in the arguments, where no number or
    // name can contain it, so the event is refused.
    const auto colon = whole.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view kind = whole.substr(0, colon);
    const std::string_view arguments = whole.substr(colon + 1);
    // Filled in steps, then copied to event at the end: "move:5,x" has already set dx here when
    // its second number fails.
    PointerEvent parsed;
    if (kind == "move") {
        std::string_view x;
        std::string_view y;
        if (!SplitPair(arguments, x, y) || !ParseNumber(x, kMaxPointerMove, parsed.dx) ||
            !ParseNumber(y, kMaxPointerMove, parsed.dy)) {
            return false;
        }
        parsed.kind = PointerEventKind::Move;
    } else if (kind == "button") {
        std::string_view button;
        std::string_view action;
        std::size_t buttonIndex = 0;
        std::size_t actionIndex = 0;
        if (!SplitPair(arguments, button, action) || !IndexOf(kButtonNames, button, buttonIndex) ||
            !IndexOf(kActionNames, action, actionIndex)) {
            return false;
        }
        parsed.kind = PointerEventKind::Button;
        parsed.button = static_cast<PointerButton>(buttonIndex);
        parsed.action = static_cast<PointerAction>(actionIndex);
    } else if (kind == "wheel" || kind == "hwheel") {
        if (!ParseNumber(arguments, kMaxWheelNotches, parsed.notches)) {
            return false;
        }
        parsed.kind = kind == "wheel" ? PointerEventKind::Wheel : PointerEventKind::HorizontalWheel;
    } else {
        return false;
    }
    event = parsed;
    return true;
}

std::string PointerEventText(const PointerEvent& event)
{
    switch (event.kind) {
    case PointerEventKind::Move:
        return "move:" + std::to_string(event.dx) + "," + std::to_string(event.dy);
    case PointerEventKind::Button:
        // The enumerators are used as indexes without a range check, so button and action must
        // hold declared values.
        return "button:" + std::string(kButtonNames[static_cast<std::size_t>(event.button)]) + "," +
               std::string(kActionNames[static_cast<std::size_t>(event.action)]);
    case PointerEventKind::Wheel:
        return "wheel:" + std::to_string(event.notches);
    case PointerEventKind::HorizontalWheel:
        return "hwheel:" + std::to_string(event.notches);
    case PointerEventKind::Modifiers:
        return (event.action == PointerAction::Up ? "mods-up:" : "mods-down:") + ModifierNames(event.modifiers);
    }
    return {};
}

void HoldModifiersAround(std::vector<PointerEvent>& events, std::uint8_t modifiers)
{
    const auto held = [](const PointerEvent& event) {
        return event.kind == PointerEventKind::Button || event.kind == PointerEventKind::Wheel ||
               event.kind == PointerEventKind::HorizontalWheel;
    };
    const auto first = std::find_if(events.begin(), events.end(), held);
    // Leaving the list untouched matters to HandlePointer, which compares its size before and
    // after to decide whether the log line names the modifiers.
    if (modifiers == 0 || first == events.end()) {
        return;
    }
    // base() of a reverse iterator points one past the element found, which is just where the
    // release belongs.
    const auto last = std::find_if(events.rbegin(), events.rend(), held).base();
    PointerEvent down;
    down.kind = PointerEventKind::Modifiers;
    down.action = PointerAction::Down;
    down.modifiers = modifiers;
    PointerEvent up = down;
    up.action = PointerAction::Up;
    // Kept as indexes because the first insert may reallocate the vector and invalidate both
    // iterators.
    const auto firstIndex = first - events.begin();
    const auto lastIndex = last - events.begin();
    // The later position goes first, since inserting the press would shift it. For move, click,
    // move the indexes are 1 and 2, giving move, down, click, up, move.
    events.insert(events.begin() + lastIndex, up);
    events.insert(events.begin() + firstIndex, down);
}

// An empty result tells HandlePointer to leave the event out of its comma-separated list; a
// request whose events all give one gets no log line.
std::string PointerEventLogText(const PointerEvent& event)
{
    switch (event.kind) {
    case PointerEventKind::Move:
        return {};
    case PointerEventKind::Button:
        return std::string(kButtonNames[static_cast<std::size_t>(event.button)]) + " " +
               std::string(kActionNames[static_cast<std::size_t>(event.action)]);
    case PointerEventKind::Wheel:
        return "wheel " + std::to_string(event.notches);
    case PointerEventKind::HorizontalWheel:
        return "hwheel " + std::to_string(event.notches);
    case PointerEventKind::Modifiers:
        return {}; // the line names them once, as " mods=..."
    }
    return {};
}
