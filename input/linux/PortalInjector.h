// Typing and pointer input on desktops whose compositor offers no virtual keyboard to clients (GNOME,
// KDE Plasma): the XDG desktop portal's RemoteDesktop interface over D-Bus. A session for keyboard and
// pointer is created and started once; the desktop asks the user at that moment (once per run, or once
// for good where the portal keeps a restore token). Keys go out as keysyms, which the compositor finds in
// its own keymap: characters that keymap cannot type go through the clipboard instead (TextInjection).
// Internal to input/linux.
#pragma once

#include "input/linux/CompositorKeymap.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CPortalInjector {
  public:
    // The longest the user is given to answer the desktop's question before the typing waiting for it
    // is dropped (the session is asked for again with the next input).
    static constexpr std::chrono::minutes kStartWait{2};

    // Finds the portal's RemoteDesktop on the session bus, with a keyboard and a pointer to offer;
    // nullptr, with why saying what is missing, when it is not there. Asks the user nothing yet.
    [[nodiscard]] static std::unique_ptr<CPortalInjector> Connect(std::string& why);
    ~CPortalInjector();
    CPortalInjector(const CPortalInjector&) = delete;
    CPortalInjector& operator=(const CPortalInjector&) = delete;

    // Starts the session on its first use (the desktop's question), and again after it ended; false
    // when there is none (refused, or the portal failed), with the reason kept for LastProblem. Once a
    // start failed, Ready asks no more until Prepare: a text typed unit by unit must not put the
    // question to the user again for every character after a "no".
    [[nodiscard]] bool Ready();
    // Before each job: forgets a failed start and asks again where there is no session.
    void Prepare();
    [[nodiscard]] const std::string& LastProblem() const noexcept { return problem; }

    // True when the compositor's keymap types keysym in each of its layouts, by a key at most Shift
    // or AltGr away, which is what the portal's keysym calls can press.
    [[nodiscard]] bool Types(std::uint32_t keysym) const;
    // Presses and releases keysym, with the KeyModifier bits held around it. A letter or digit that the
    // layouts lack (shortcuts on a non-Latin layout) is pressed by the key of the first layout.
    void PressKeysym(std::uint32_t keysym, std::uint8_t modifiers);
    // Ctrl+V by the keys' own codes, whichever layout is active.
    void PressPaste();
    // Holds (or lets go) the KeyModifier bits for the pointer events that follow.
    void HoldModifiers(std::uint8_t modifiers);
    void RelativeMotion(int dx, int dy);
    // button: Linux's BTN_LEFT, BTN_RIGHT or BTN_MIDDLE.
    void Button(std::uint32_t button, bool down);
    // Wheel notches as the phone counts them: vertical up positive, horizontal right positive.
    void Wheel(bool horizontal, int notches);

  private:
    CPortalInjector() = default;
    [[nodiscard]] bool StartSession();
    [[nodiscard]] std::optional<QVariantMap> Request(const QString& method, const QList<QVariant>& arguments,
                                                     std::chrono::milliseconds wait);
    void Notify(const char* method, const QList<QVariant>& arguments);
    void Keysym(std::uint32_t keysym, bool down);
    void Keycode(std::uint32_t evdevCode, bool down);

    QDBusConnection bus{QString()};
    std::uint32_t version = 1;
    QString session;     // the session's object path, empty when there is none
    std::string problem; // why the last start failed
    bool declined = false; // the last start failed: no new question until the next Prepare
    std::uint8_t modifiersHeld = 0;
    CompositorKeymap keymap;
    unsigned tokenCounter = 0;
};
