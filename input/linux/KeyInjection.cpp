#include "input/linux/Injection.h"

#include "input/linux/InputBackend.h"
#include "input/linux/PortalInjector.h"
#include "input/linux/WlrootsInjector.h"
#include "input/linux/X11Injector.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {

// The X11 keysyms of a Windows virtual-key code: the key's own, and a second one that some layouts
// carry on that key instead (right Alt is AltGr on many).
struct KeysymPair {
    KeySym keysym = NoSymbol;
    KeySym alternative = NoSymbol;
};

struct VirtualKeyEntry {
    std::uint16_t virtualKey;
    KeysymPair keysyms;
};

// The 3270 terminal keys, which keysym.h leaves out unless asked.
constexpr KeySym kKeysym3270EraseEof = 0xFD06;
constexpr KeySym kKeysym3270Attn = 0xFD0E;
constexpr KeySym kKeysym3270Play = 0xFD16;
constexpr KeySym kKeysym3270ExSelect = 0xFD1B;
constexpr KeySym kKeysym3270CursorSelect = 0xFD1C;

// Every virtual-key code with an X11 equivalent but the ranges of VirtualKeyKeysyms (digits, letters,
// keypad digits, F1 to F24). Those left out have none: the mouse buttons (0x01, 0x02, 0x04 to 0x06),
// Kana/Hangul (0x15) and Hanja/Kanji (0x19), which name different keys on Korean and Japanese keyboards,
// the IME on/off and final codes, VK_PROCESSKEY, VK_PACKET, the OEM-specific and gamepad codes, and the
// unassigned ones.
constexpr VirtualKeyEntry kVirtualKeys[] = {
    {0x03, {XK_Break}},                            // VK_CANCEL (Ctrl+Break)
    {0x08, {XK_BackSpace}},                        // VK_BACK
    {0x09, {XK_Tab}},                              // VK_TAB
    {0x0C, {XK_Clear, XK_KP_Begin}},               // VK_CLEAR (keypad 5 without Num Lock)
    {0x0D, {XK_Return}},                           // VK_RETURN
    {0x10, {XK_Shift_L}},                          // VK_SHIFT
    {0x11, {XK_Control_L}},                        // VK_CONTROL
    {0x12, {XK_Alt_L}},                            // VK_MENU
    {0x13, {XK_Pause}},                            // VK_PAUSE
    {0x14, {XK_Caps_Lock}},                        // VK_CAPITAL
    {0x17, {XK_Hangul_Jeonja}},                    // VK_JUNJA
    {0x1B, {XK_Escape}},                           // VK_ESCAPE
    {0x1C, {XK_Henkan}},                           // VK_CONVERT
    {0x1D, {XK_Muhenkan}},                         // VK_NONCONVERT
    {0x1F, {XK_Mode_switch}},                      // VK_MODECHANGE
    {0x20, {XK_space}},                            // VK_SPACE
    {0x21, {XK_Prior}},                            // VK_PRIOR (Page Up)
    {0x22, {XK_Next}},                             // VK_NEXT (Page Down)
    {0x23, {XK_End}},                              // VK_END
    {0x24, {XK_Home}},                             // VK_HOME
    {0x25, {XK_Left}},                             // VK_LEFT
    {0x26, {XK_Up}},                               // VK_UP
    {0x27, {XK_Right}},                            // VK_RIGHT
    {0x28, {XK_Down}},                             // VK_DOWN
    {0x29, {XK_Select}},                           // VK_SELECT
    {0x2A, {XK_Print}},                            // VK_PRINT
    {0x2B, {XK_Execute}},                          // VK_EXECUTE
    {0x2C, {XK_Print}},                            // VK_SNAPSHOT (Print Screen)
    {0x2D, {XK_Insert}},                           // VK_INSERT
    {0x2E, {XK_Delete}},                           // VK_DELETE
    {0x2F, {XK_Help}},                             // VK_HELP
    {0x5B, {XK_Super_L}},                          // VK_LWIN
    {0x5C, {XK_Super_R}},                          // VK_RWIN
    {0x5D, {XK_Menu}},                             // VK_APPS
    {0x5F, {XF86XK_Sleep}},                        // VK_SLEEP
    {0x6A, {XK_KP_Multiply}},                      // VK_MULTIPLY
    {0x6B, {XK_KP_Add}},                           // VK_ADD
    {0x6C, {XK_KP_Separator}},                     // VK_SEPARATOR
    {0x6D, {XK_KP_Subtract}},                      // VK_SUBTRACT
    {0x6E, {XK_KP_Decimal}},                       // VK_DECIMAL
    {0x6F, {XK_KP_Divide}},                        // VK_DIVIDE
    {0x90, {XK_Num_Lock}},                         // VK_NUMLOCK
    {0x91, {XK_Scroll_Lock}},                      // VK_SCROLL
    {0xA0, {XK_Shift_L}},                          // VK_LSHIFT
    {0xA1, {XK_Shift_R}},                          // VK_RSHIFT
    {0xA2, {XK_Control_L}},                        // VK_LCONTROL
    {0xA3, {XK_Control_R}},                        // VK_RCONTROL
    {0xA4, {XK_Alt_L}},                            // VK_LMENU
    {0xA5, {XK_Alt_R, XK_ISO_Level3_Shift}},       // VK_RMENU (AltGr where the layout has it)
    {0xA6, {XF86XK_Back}},                         // VK_BROWSER_BACK
    {0xA7, {XF86XK_Forward}},                      // VK_BROWSER_FORWARD
    {0xA8, {XF86XK_Reload, XF86XK_Refresh}},       // VK_BROWSER_REFRESH
    {0xA9, {XF86XK_Stop}},                         // VK_BROWSER_STOP
    {0xAA, {XF86XK_Search}},                       // VK_BROWSER_SEARCH
    {0xAB, {XF86XK_Favorites}},                    // VK_BROWSER_FAVORITES
    {0xAC, {XF86XK_HomePage}},                     // VK_BROWSER_HOME
    {0xAD, {XF86XK_AudioMute}},                    // VK_VOLUME_MUTE
    {0xAE, {XF86XK_AudioLowerVolume}},             // VK_VOLUME_DOWN
    {0xAF, {XF86XK_AudioRaiseVolume}},             // VK_VOLUME_UP
    {0xB0, {XF86XK_AudioNext}},                    // VK_MEDIA_NEXT_TRACK
    {0xB1, {XF86XK_AudioPrev}},                    // VK_MEDIA_PREV_TRACK
    {0xB2, {XF86XK_AudioStop}},                    // VK_MEDIA_STOP
    {0xB3, {XF86XK_AudioPlay, XF86XK_AudioPause}}, // VK_MEDIA_PLAY_PAUSE
    {0xB4, {XF86XK_Mail}},                         // VK_LAUNCH_MAIL
    {0xB5, {XF86XK_AudioMedia}},                   // VK_LAUNCH_MEDIA_SELECT
    {0xB6, {XF86XK_MyComputer}},                   // VK_LAUNCH_APP1 (This PC, unless the user chose another)
    {0xB7, {XF86XK_Calculator}},                   // VK_LAUNCH_APP2 (the calculator, likewise)
    // The punctuation keys are named by what they type on the US layout, which defines these codes.
    {0xBA, {XK_semicolon}},            // VK_OEM_1
    {0xBB, {XK_equal}},                // VK_OEM_PLUS
    {0xBC, {XK_comma}},                // VK_OEM_COMMA
    {0xBD, {XK_minus}},                // VK_OEM_MINUS
    {0xBE, {XK_period}},               // VK_OEM_PERIOD
    {0xBF, {XK_slash}},                // VK_OEM_2
    {0xC0, {XK_grave}},                // VK_OEM_3
    {0xDB, {XK_bracketleft}},          // VK_OEM_4
    {0xDC, {XK_backslash}},            // VK_OEM_5
    {0xDD, {XK_bracketright}},         // VK_OEM_6
    {0xDE, {XK_apostrophe}},           // VK_OEM_7
    {0xE2, {XK_less}},                 // VK_OEM_102 (the extra key of ISO keyboards)
    {0xF6, {kKeysym3270Attn}},         // VK_ATTN
    {0xF7, {kKeysym3270CursorSelect}}, // VK_CRSEL
    {0xF8, {kKeysym3270ExSelect}},     // VK_EXSEL
    {0xF9, {kKeysym3270EraseEof}},     // VK_EREOF
    {0xFA, {kKeysym3270Play}},         // VK_PLAY
    {0xFE, {XK_Clear}},                // VK_OEM_CLEAR
};

KeysymPair VirtualKeyKeysyms(std::uint16_t virtualKey)
{
    if (virtualKey >= 0x30 && virtualKey <= 0x39) {
        return {XK_0 + (virtualKey - 0x30u)};
    }
    // A letter names its key, not a character: the key types "a" or "A" as Shift and Caps Lock say.
    if (virtualKey >= 0x41 && virtualKey <= 0x5A) {
        return {XK_a + (virtualKey - 0x41u)};
    }
    if (virtualKey >= 0x60 && virtualKey <= 0x69) {
        return {XK_KP_0 + (virtualKey - 0x60u)};
    }
    if (virtualKey >= 0x70 && virtualKey <= 0x87) {
        return {XK_F1 + (virtualKey - 0x70u)};
    }
    for (const VirtualKeyEntry& entry : kVirtualKeys) {
        if (entry.virtualKey == virtualKey) {
            return entry.keysyms;
        }
    }
    return {};
}

// A modifier that is the pressed key itself is pressed once, as the key: "vk=91&mods=win" is the
// Super key alone.
bool IsModifiersOwnKey(KeyModifier bit, std::uint16_t virtualKey) noexcept
{
    switch (bit) {
    case ModifierCtrl:
        return virtualKey == 0x11 || virtualKey == 0xA2 || virtualKey == 0xA3;
    case ModifierAlt:
        return virtualKey == 0x12 || virtualKey == 0xA4 || virtualKey == 0xA5;
    case ModifierShift:
        return virtualKey == 0x10 || virtualKey == 0xA0 || virtualKey == 0xA1;
    case ModifierWin:
        return virtualKey == 0x5B || virtualKey == 0x5C;
    }
    return false;
}

} // namespace

void PressKey(std::uint16_t virtualKey)
{
    PressKeyWithModifiers(virtualKey, 0);
}

void PressKeyWithModifiers(std::uint16_t virtualKey, std::uint8_t modifiers)
{
    const KeysymPair keysyms = VirtualKeyKeysyms(virtualKey);
    if (keysyms.keysym == NoSymbol) {
        return;
    }
    std::uint8_t around = modifiers;
    for (const KeyModifier bit : {ModifierCtrl, ModifierAlt, ModifierShift, ModifierWin}) {
        if (IsModifiersOwnKey(bit, virtualKey)) {
            around = static_cast<std::uint8_t>(around & ~bit);
        }
    }
    if (PortalUse portal; portal || portal.Refused()) {
        if (portal) {
            portal->PressKeysym(static_cast<std::uint32_t>(keysyms.keysym), around);
        }
        return;
    }
    if (WlrootsUse wayland; wayland) {
        // Our own keymap carries every keysym: the alternative, a stand-in of other layouts, is not needed.
        wayland->PressKeysym(static_cast<std::uint32_t>(keysyms.keysym), around);
        (void)wayland->Flush();
        return;
    }
    CX11Injector::Use x;
    if (!x.Ready()) {
        return;
    }
    const std::optional<KeyCode> key = x->KeysymKey(keysyms.keysym, keysyms.alternative);
    if (!key) {
        return;
    }
    // The presses and releases leave in one flush: nothing can stop between a modifier's press and its
    // release.
    x->ModifierKeys(around, false);
    x->Key(*key, true);
    x->Key(*key, false);
    x->ModifierKeys(around, true);
    x->Flush();
}
