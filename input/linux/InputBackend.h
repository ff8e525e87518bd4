// Which way input leaves the program in this session, chosen once, at the first use, by what the session
// offers: on a Wayland session the compositor's own way (a wlroots compositor's virtual keyboard and
// pointer; elsewhere, as on GNOME and KDE, the desktop portal's RemoteDesktop), which reaches every window, ahead
// of XTest through XWayland, which reaches only X11 windows (and where XWayland is built with libei, as on newer
// GNOME and KDE, goes through the desktop's portal anyway, with a consent dialog naming XWayland and the
// compositor's keymap); on X11, XTest. VANTORO_INPUT=xtest, wlroots or portal asks for one way (for comparing
// them); it is still refused when the session cannot offer it. Internal to input/linux.
#pragma once

#include <mutex>
#include <string>

class CPortalInjector;
class CWlrootsInjector;

enum class InputBackend {
    Unavailable, // nothing can type; the notice says why
    XTest,       // X11 (or XWayland) through XTest: input/linux/X11Injector
    Wlroots,     // zwp_virtual_keyboard_v1 and zwlr_virtual_pointer_v1
    Portal,      // org.freedesktop.portal.RemoteDesktop: input/linux/PortalInjector
};

// The way chosen (choosing on the first call), and what the program says about it: which way types, or
// why none can and what to do. problem is true when the notice reports a limit or a failure.
struct InputBackendChoice {
    InputBackend backend = InputBackend::Unavailable;
    std::string notice;
    bool problem = false;
};
[[nodiscard]] const InputBackendChoice& ChosenInputBackend();

// Holds the wlroots injector for the calls of one injection; empty when another way types.
class WlrootsUse {
  public:
    WlrootsUse();
    explicit operator bool() const noexcept { return injector != nullptr; }
    CWlrootsInjector* operator->() const noexcept { return injector; }

  private:
    std::unique_lock<std::mutex> lock;
    CWlrootsInjector* injector = nullptr;
};

// Holds the portal's injector for the calls of one injection, its session started (the desktop's
// question on the first use); empty when another way types or the session could not be started.
class PortalUse {
  public:
    PortalUse();
    explicit operator bool() const noexcept { return injector != nullptr; }
    CPortalInjector* operator->() const noexcept { return injector; }
    // True when the portal types but its session could not be started: the input is dropped.
    [[nodiscard]] bool Refused() const noexcept { return refused; }

  private:
    std::unique_lock<std::mutex> lock;
    CPortalInjector* injector = nullptr;
    bool refused = false;
};
