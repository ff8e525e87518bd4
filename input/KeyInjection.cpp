#include "input/KeyInjection.h"

#include "input/InputExecutor.h"
#include "input/ServerInput.h"
#include "server/InputItems.h"
#include "server/SimpleHttpServer.h"

#include <array>
#include <optional>

namespace {

// The media and browser keys. Their scan codes carry the E0 prefix and are the same on every layout;
// Windows reads only the scan code of a KEYEVENTF_SCANCODE event, and without KEYEVENTF_EXTENDEDKEY
// these codes are letters (volume up would be B). MapVirtualKeyW does not know them everywhere.
std::optional<WORD> MediaKeyScanCode(std::uint16_t code) noexcept
{
    switch (code) {
    case VK_BROWSER_BACK:
        return 0x6A;
    case VK_BROWSER_FORWARD:
        return 0x69;
    case VK_BROWSER_REFRESH:
        return 0x67;
    case VK_BROWSER_STOP:
        return 0x68;
    case VK_BROWSER_SEARCH:
        return 0x65;
    case VK_BROWSER_FAVORITES:
        return 0x66;
    case VK_BROWSER_HOME:
        return 0x32;
    case VK_VOLUME_MUTE:
        return 0x20;
    case VK_VOLUME_DOWN:
        return 0x2E;
    case VK_VOLUME_UP:
        return 0x30;
    case VK_MEDIA_NEXT_TRACK:
        return 0x19;
    case VK_MEDIA_PREV_TRACK:
        return 0x10;
    case VK_MEDIA_STOP:
        return 0x24;
    case VK_MEDIA_PLAY_PAUSE:
        return 0x22;
    case VK_LAUNCH_MAIL:
        return 0x6C;
    case VK_LAUNCH_MEDIA_SELECT:
        return 0x6D;
    case VK_LAUNCH_APP1:
        return 0x6B;
    case VK_LAUNCH_APP2:
        return 0x21;
    default:
        return std::nullopt;
    }
}

// The flags of a key pressed or let up by its scan code. Such an event carries the virtual key too:
// Windows ignores wVk when KEYEVENTF_SCANCODE is set, and Wine drops scan-code events without it.
constexpr DWORD ScanCodeFlags(bool extended, bool up) noexcept
{
    return KEYEVENTF_SCANCODE | (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
}

// True for the keys that live on the extended part of the keyboard (navigation block, right Ctrl and
// Alt, keypad divide, Num Lock) and so need KEYEVENTF_EXTENDEDKEY.
bool IsExtendedKey(std::uint16_t code) noexcept
{
    switch (code) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_RCONTROL:
    case VK_RMENU:
        return true;
    default:
        return false;
    }
}

struct ScanKey {
    WORD scan;
    bool extended;
};

// The scan code of a key pressed alone: the layout's code, with the E0 prefix for the extended keys and
// the media keys.
ScanKey PlainScanKey(std::uint16_t code)
{
    if (const auto media = MediaKeyScanCode(code)) {
        return {*media, true};
    }
    return {static_cast<WORD>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC) & 0xFFFF), IsExtendedKey(code)};
}

// The scan code of a key pressed together with modifiers. Beyond the plain key press, the Windows keys
// and the application key get their E0 prefix too: Win+E must be the Windows key, not a stray code.
ScanKey FullScanKey(std::uint16_t code)
{
    switch (code) {
    case VK_LWIN:
        return {0x5B, true};
    case VK_RWIN:
        return {0x5C, true};
    case VK_APPS:
        return {0x5D, true};
    default:
        return PlainScanKey(code);
    }
}

struct ModifierKey {
    KeyModifier bit;
    WORD virtualKey;
    WORD scan;
    bool extended;
};

// The left-hand keys, whose scan codes do not depend on the layout.
constexpr std::array<ModifierKey, 4> kModifierKeys{{
    {ModifierCtrl, VK_CONTROL, 0x1D, false},
    {ModifierAlt, VK_MENU, 0x38, false},
    {ModifierShift, VK_SHIFT, 0x2A, false},
    {ModifierWin, VK_LWIN, 0x5B, true},
}};

INPUT ModifierEvent(const ModifierKey& modifier, bool up) noexcept
{
    return KeyboardEvent(modifier.virtualKey, modifier.scan, ScanCodeFlags(modifier.extended, up));
}

// A modifier that is the pressed key itself is pressed once, as the key: "vk=91&mods=win" is the
// Windows key alone, pressed as the real Windows key.
bool IsModifiersOwnKey(KeyModifier bit, std::uint16_t code) noexcept
{
    switch (bit) {
    case ModifierCtrl:
        return code == VK_CONTROL || code == VK_LCONTROL || code == VK_RCONTROL;
    case ModifierAlt:
        return code == VK_MENU || code == VK_LMENU || code == VK_RMENU;
    case ModifierShift:
        return code == VK_SHIFT || code == VK_LSHIFT || code == VK_RSHIFT;
    case ModifierWin:
        return code == VK_LWIN || code == VK_RWIN;
    }
    return false;
}

} // namespace

INPUT KeyboardEvent(WORD virtualKey, WORD scan, DWORD flags) noexcept
{
    INPUT event{};
    event.type = INPUT_KEYBOARD;
    event.ki.wVk = virtualKey;
    event.ki.wScan = scan;
    event.ki.dwFlags = flags;
    return event;
}

void SendLettingModifiersUp(std::span<INPUT> events, std::span<INPUT> release)
{
    if (events.empty()) {
        return;
    }
    const auto count = static_cast<UINT>(events.size());
    if (SendInput(count, events.data(), sizeof(INPUT)) != count && !release.empty()) {
        (void)SendInput(static_cast<UINT>(release.size()), release.data(), sizeof(INPUT));
    }
}

void AppendModifierKeys(std::vector<INPUT>& inputs, std::uint8_t modifiers, bool up)
{
    for (std::size_t i = 0; i < kModifierKeys.size(); ++i) {
        const ModifierKey& modifier = kModifierKeys[up ? kModifierKeys.size() - 1 - i : i];
        if ((modifiers & modifier.bit) != 0) {
            inputs.push_back(ModifierEvent(modifier, up));
        }
    }
}

void PressKey(std::uint16_t code)
{
    const ScanKey key = PlainScanKey(code);
    INPUT events[2] = {KeyboardEvent(code, key.scan, ScanCodeFlags(key.extended, false)),
                       KeyboardEvent(code, key.scan, ScanCodeFlags(key.extended, true))};
    (void)SendInput(2, events, sizeof(INPUT));
}

void PressKeyWithModifiers(std::uint16_t code, std::uint8_t modifiers)
{
    std::array<INPUT, 2 * kModifierKeys.size() + 2> events{};
    std::array<const ModifierKey*, kModifierKeys.size()> held{};
    std::size_t heldCount = 0;
    std::size_t count = 0;
    for (const ModifierKey& modifier : kModifierKeys) {
        if ((modifiers & modifier.bit) != 0 && !IsModifiersOwnKey(modifier.bit, code)) {
            held[heldCount++] = &modifier;
            events[count++] = ModifierEvent(modifier, false);
        }
    }
    const ScanKey key = FullScanKey(code);
    events[count++] = KeyboardEvent(code, key.scan, ScanCodeFlags(key.extended, false));
    events[count++] = KeyboardEvent(code, key.scan, ScanCodeFlags(key.extended, true));
    for (std::size_t i = heldCount; i > 0; --i) {
        const ModifierKey& modifier = *held[i - 1];
        events[count++] = ModifierEvent(modifier, true);
    }
    // The modifiers' ups are the last heldCount events.
    const std::span<INPUT> sent(events.data(), count);
    SendLettingModifiersUp(sent, sent.last(heldCount));
}

LRESULT OnInputKey(HWND window)
{
    return EnqueueServerInput(window, [](HWND, CSimpleHttpServer& server, InputJob& job) {
        KeyPress press;
        if (!server.PopKey(press)) {
            return false;
        }
        job.kind = InputJobKind::Key;
        job.virtualKey = press.virtualKey;
        job.modifiers = press.modifiers;
        job.repeat = press.repeat;
        return true;
    });
}
