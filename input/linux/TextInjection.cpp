#include "input/linux/Injection.h"

#include "input/linux/ClipboardAccess.h"
#include "input/linux/InputBackend.h"
#include "input/linux/PortalInjector.h"
#include "input/linux/WlrootsInjector.h"
#include "input/linux/X11Injector.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <optional>
#include <string>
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

// How long the compositor gets to take up a new clipboard text before Ctrl+V goes out anyway, and how
// long the user's own text takes to read.
constexpr auto kOfferWait = std::chrono::milliseconds(500);
constexpr auto kSaveWait = std::chrono::milliseconds(500);
constexpr auto kCopySettle = std::chrono::milliseconds(50);

// The user's clipboard text, read before the first paste of ours and put back after each one; what
// this program pasted last, to know its own text when it meets it.
struct SavedClipboard {
    bool saved = false;
    std::optional<std::wstring> userText; // nullopt: no text (nothing, an image, files)
    std::wstring ours;
};
SavedClipboard g_savedClipboard;

std::wstring WideOf(const std::string& utf8)
{
    std::wstring wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        wide += static_cast<wchar_t>(value);
        i += length;
    }
    return wide;
}

// A character the compositor's keymap lacks: pasted, the user's clipboard text put back afterwards
// (only text can be: an image or files there are replaced).
void PasteThroughPortal(PortalUse& portal, char32_t character)
{
    const std::wstring text(1, static_cast<wchar_t>(character));
    // What is there now is the user's, unless it is what this program put there last.
    std::optional<std::wstring> current;
    if (const std::optional<std::string> utf8 = ReadClipboardText(kSaveWait)) {
        current = WideOf(*utf8);
    }
    if (!g_savedClipboard.saved || current != g_savedClipboard.ours) {
        g_savedClipboard.userText = current;
        g_savedClipboard.saved = true;
    }
    if (!SetClipboardText(nullptr, text)) {
        return;
    }
    CountClipboardReads(false);
    // Without a compositor that takes the text up, the paste goes out after the wait; with one, its
    // copies of the text (its own, a clipboard manager's) follow the list of targets at once.
    (void)WaitClipboardOffered(kOfferWait);
    std::this_thread::sleep_for(kCopySettle);
    CountClipboardReads(true);
    portal->PressPaste();
    const PasteTarget target = CurrentPasteTarget();
    while (PasteTargetBusy(target)) {
    }
    g_savedClipboard.ours = text;
    // The user's text back (a clipboard that held no text keeps the character), but only once the paste
    // has read ours: a compositor slow to pass the paste on would otherwise paste the user's clipboard
    // (which may be a password) instead of the character. Unread, the user's text stays saved and comes
    // back after the next paste that is read.
    if (g_savedClipboard.userText && PasteWasRead(target)) {
        (void)SetClipboardText(nullptr, *g_savedClipboard.userText);
        g_savedClipboard.ours = *g_savedClipboard.userText;
    }
}

} // namespace

void TypeUnit(wchar_t unit)
{
    if (PortalUse portal; portal || portal.Refused()) {
        const KeySym keysym = portal ? TypedKeysym(CodePoint(unit), g_waylandAfterCarriageReturn) : NoSymbol;
        if (keysym == NoSymbol) {
            return;
        }
        if (portal->Types(static_cast<std::uint32_t>(keysym)) || keysym == XK_Return || keysym == XK_Tab) {
            portal->PressKeysym(static_cast<std::uint32_t>(keysym), 0);
        } else {
            PasteThroughPortal(portal, CodePoint(unit));
        }
        return;
    }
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
    if (PortalUse portal; portal || portal.Refused()) {
        if (portal) {
            portal->PressPaste();
        }
        return;
    }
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
