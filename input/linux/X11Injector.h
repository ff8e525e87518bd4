// The one X connection that typing, key presses and pointer input go out on, with what it knows of the
// keyboard: the current XKB keymap and state, and a pool of spare keycodes that are given the keysyms of
// characters the layout lacks. Internal to input/linux.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// True on a Wayland session: WAYLAND_DISPLAY is set, or the session says it is one.
[[nodiscard]] bool IsWaylandSession();
// True when an X11 display with XTest and XKEYBOARD answers; else why says what is missing.
[[nodiscard]] bool CanInjectThroughX11(std::string& why);

// One key to press for a character: its keycode, and whether Shift is held around it.
struct KeyStroke {
    KeyCode code = 0;
    bool shift = false;
};

class CX11Injector {
  public:
    // Holds the process's injector for the calls of one injection; opens its connection on first use.
    class Use {
      public:
        Use();
        // False without an X11 display with XTest and XKEYBOARD: nothing can be injected.
        [[nodiscard]] bool Ready() const noexcept { return ready; }
        CX11Injector* operator->() const noexcept { return injector; }

      private:
        CX11Injector* injector;
        std::unique_lock<std::mutex> lock;
        bool ready;
    };

    // Spare keycodes used in turn, the one used longest ago given the next new keysym. A client reads
    // the keymap when it learns of a change, and then types the keys it has still to handle with what
    // it read: when a keycode got a new keysym before the client handled its last press, that press
    // typed the new character. With one spare keycode, a Qt field typed 1 character in 300 wrong at
    // the typing pace; with four, a busy machine still made Qt fall four keys behind now and then.
    // A keycode therefore changes only after 16 other keysyms went out, and no sooner than a fifth of
    // a second after its last press (typing waits for that: 80 new keysyms a second at most).
    static constexpr std::size_t kSpareKeyCount = 16;
    static constexpr std::chrono::milliseconds kSpareKeyReuseAge{200};
    // Spare keycodes get their empty mapping back after this long without typing.
    static constexpr std::chrono::seconds kSpareKeyIdleTime{3};

    CX11Injector(const CX11Injector&) = delete;
    CX11Injector& operator=(const CX11Injector&) = delete;
    ~CX11Injector();

    // Why Ready is false; empty when it is true.
    [[nodiscard]] const std::string& Unavailable() const noexcept { return unavailable; }

    // The key that types character in the current group and modifier state (keypad keys aside, whose
    // meaning changes with Num Lock and, in some programs, with the keypad mode), else a spare keycode
    // given its keysym, which types it in any state; nullopt when neither exists.
    [[nodiscard]] std::optional<KeyStroke> CharacterKey(char32_t character);
    // A key that carries the keysym (else the alternative), at the lowest level of the current group
    // first, then in any group; else a spare keycode given the keysym.
    [[nodiscard]] std::optional<KeyCode> KeysymKey(KeySym keysym, KeySym alternative = NoSymbol);
    // A key of the keymap that carries one of the keysyms, as KeysymKey finds it, but never a spare
    // keycode: for the modifiers, which a spare keycode would not be.
    [[nodiscard]] std::optional<KeyCode> LayoutKey(std::initializer_list<KeySym> keysyms);

    // Presses the modifier keys of the KeyModifier bits (Ctrl, Alt, Shift, Super, in that order), or
    // with up releases them in the reverse order. A modifier the keymap lacks is left out.
    void ModifierKeys(std::uint8_t modifiers, bool up);
    void Key(KeyCode code, bool down);
    void Button(unsigned int button, bool down);
    void RelativeMotion(int dx, int dy);
    void Flush();

    // Set by a typed carriage return, so that the line feed of a CR LF pair presses nothing more.
    bool afterCarriageReturn = false;

  private:
    struct SpareKey {
        KeyCode code = 0;
        KeySym keysym = NoSymbol;   // NoSymbol while the keycode has its empty mapping
        KeySym previous = NoSymbol; // the keysym before, which the key may still carry
        std::chrono::steady_clock::time_point lastUse;
    };

    CX11Injector() = default;
    static CX11Injector& Instance();
    [[nodiscard]] bool Open();
    void ReadEvents();
    [[nodiscard]] bool OnlySpareKeysChanged(const XkbMapNotifyEvent& event) const;
    [[nodiscard]] bool LoadKeymap();
    [[nodiscard]] unsigned int CurrentState();
    [[nodiscard]] KeySym Produced(KeyCode code, unsigned int state) const;
    [[nodiscard]] std::optional<KeyCode> KeymapKey(KeySym keysym, int currentGroup) const;
    [[nodiscard]] std::optional<KeyCode> GiveSpareKey(KeySym keysym);
    [[nodiscard]] bool MapSpareKey(KeyCode code, KeySym keysym);
    [[nodiscard]] bool StillMapped(const SpareKey& spare) const;
    void ClaimSpareKeys();
    void RestoreSpareKeys();
    void RestoreWhenIdle();
    // The record of the spare keycodes that carry keysyms of this copy, a property of the root window,
    // so that the next copy can give them back when this one ends without doing so (killed, crashed).
    void MakeRecord();
    void WriteRecord();
    void GiveBackLeftoverSpareKeys();

    std::mutex mutex;
    Display* display = nullptr;
    bool openTried = false;
    std::string unavailable;
    int xkbEventBase = 0;
    XkbDescPtr keymap = nullptr;
    bool keymapStale = true;
    std::vector<SpareKey> spares;
    std::bitset<256> claimed;  // the spare keycodes: left out of every keymap search
    Window recordOwner = None; // an unmapped window of this connection: it goes when this copy goes
    Atom recordAtom = None;
    std::chrono::steady_clock::time_point lastSpareUse;
    std::condition_variable spareUsed; // wakes the thread that restores idle spare keycodes
    bool stopping = false;
    std::thread restorer;
};
