#include "input/linux/Injection.h"

#include "input/linux/InputBackend.h"
#include "input/linux/WlrootsInjector.h"
#include "input/linux/X11Injector.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <thread>

namespace {

// wchar_t is UTF-32 here; what is not a code point is typed as the replacement character, as a
// malformed sequence is on Windows.
char32_t CodePoint(wchar_t unit)
{
    const auto value = static_cast<std::uint32_t>(unit);
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return U'\uFFFD';
    }
    return static_cast<char32_t>(value);
}

// Control characters other than tab and the line breaks have no key that types them: X11 presses of
// BackSpace, Escape or Delete would act as those keys. On Windows such characters arrive as WM_CHAR,
// which text fields ignore, so leaving them out shows the same.
bool IsUntypedControl(char32_t character)
{
    return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

void PressStroke(CX11Injector::Use& x, const KeyStroke& stroke)
{
    std::optional<KeyCode> shift;
    if (stroke.shift) {
        shift = x->LayoutKey({XK_Shift_L, XK_Shift_R});
        if (!shift) {
            return;
        }
        x->Key(*shift, true);
    }
    x->Key(stroke.code, true);
    x->Key(stroke.code, false);
    if (shift) {
        x->Key(*shift, false);
    }
    x->Flush();
}

void PressNamedKey(CX11Injector::Use& x, KeySym keysym)
{
    if (const auto code = x->KeysymKey(keysym)) {
        PressStroke(x, KeyStroke{*code, false});
    }
}

// The keysym that types character on a compositor that takes keysyms: line breaks and tab press their
// keys (a CR LF pair once), other control characters nothing.
KeySym TypedKeysym(char32_t character, bool& afterCarriageReturn)
{
    const bool pairedLineFeed = afterCarriageReturn && character == U'\n';
    afterCarriageReturn = character == U'\r';
    if (character == U'\r' || character == U'\n') {
        return pairedLineFeed ? NoSymbol : XK_Return;
    }
    if (character == U'\t') {
        return XK_Tab;
    }
    return IsUntypedControl(character) ? NoSymbol : xkb_utf32_to_keysym(character);
}

bool g_waylandAfterCarriageReturn = false;

} // namespace

void TypeUnit(wchar_t unit)
{
    if (WlrootsUse wayland; wayland) {
        const KeySym keysym = TypedKeysym(CodePoint(unit), g_waylandAfterCarriageReturn);
        if (keysym != NoSymbol) {
            wayland->PressKeysym(static_cast<std::uint32_t>(keysym), 0);
            (void)wayland->Flush();
        }
        return;
    }
    CX11Injector::Use x;
    if (!x.Ready()) {
        return;
    }
    const char32_t character = CodePoint(unit);
    const bool afterCarriageReturn = x->afterCarriageReturn;
    x->afterCarriageReturn = character == U'\r';
    switch (character) {
    case U'\r':
        PressNamedKey(x, XK_Return);
        return;
    case U'\n':
        if (!afterCarriageReturn) {
            PressNamedKey(x, XK_Return);
        }
        return;
    case U'\t':
        PressNamedKey(x, XK_Tab);
        return;
    default:
        break;
    }
    if (IsUntypedControl(character)) {
        return;
    }
    if (const auto stroke = x->CharacterKey(character)) {
        PressStroke(x, *stroke);
    }
}

void PressPaste()
{
    PressKeyWithModifiers(0x56 /* V */, ModifierCtrl);
}

void SleepInputThread(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void JoinInputThread(std::thread& worker, const std::atomic<bool>& /*finished*/)
{
    // The clipboard is served by a thread of its own here: the input thread never waits for this one.
    worker.join();
}
