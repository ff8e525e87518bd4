#include "input/linux/InputBackend.h"

#include "input/linux/Injection.h"
#include "input/linux/PortalInjector.h"
#include "input/linux/WlrootsInjector.h"
#include "input/linux/X11Injector.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr char kWlrootsTypes[] = "Typing through the Wayland virtual keyboard and pointer (wlroots)";
constexpr char kPortalTypes[] =
    "Typing through the desktop's RemoteDesktop portal (the desktop asks once to allow "
    "remote control)";
constexpr char kXWaylandOnly[] = "Wayland session: typing reaches only X11 (XWayland) windows";

struct Backends {
    std::mutex mutex;
    bool chosen = false;
    InputBackendChoice choice;
    std::unique_ptr<CWlrootsInjector> wlroots;
    // Never destroyed: Qt's D-Bus is gone by the time static objects are, and the portal closes the
    // session of a program that left the bus.
    CPortalInjector* portal = nullptr;
};

Backends& TheBackends()
{
    static Backends backends;
    return backends;
}

// Whether the user or a test asked for one way only (VANTORO_INPUT), and whether that is this one.
bool Allowed(std::string_view name)
{
    const char* asked = std::getenv("VANTORO_INPUT");
    return asked == nullptr || *asked == '\0' || name == asked;
}

// The Wayland ways: the compositor's own protocols, else the desktop portal; the reasons they could not
// be taken, for the notice.
InputBackend TryWayland(Backends& backends, std::string& reasons)
{
    if (Allowed("wlroots")) {
        backends.wlroots = CWlrootsInjector::Connect(reasons);
        if (backends.wlroots) {
            return InputBackend::Wlroots;
        }
    }
    if (Allowed("portal")) {
        std::string why;
        backends.portal = CPortalInjector::Connect(why).release();
        if (backends.portal) {
            return InputBackend::Portal;
        }
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    return InputBackend::Unavailable;
}

InputBackendChoice Choose(Backends& backends)
{
    InputBackendChoice choice;
    std::string reasons;
    if (IsWaylandSession()) {
        choice.backend = TryWayland(backends, reasons);
        if (choice.backend != InputBackend::Unavailable) {
            choice.notice = choice.backend == InputBackend::Wlroots ? kWlrootsTypes : kPortalTypes;
            return choice;
        }
    }
    std::string why = "VANTORO_INPUT asks for another way: typing is not possible";
    const bool x11 = Allowed("xtest") && CanInjectThroughX11(why);
    choice.backend = x11 ? InputBackend::XTest : InputBackend::Unavailable;
    choice.problem = !x11 || IsWaylandSession();
    choice.notice = !x11 ? why : IsWaylandSession() ? kXWaylandOnly : "";
    // On a Wayland session without a way of its own: why, and what the user can do about it.
    if (!choice.notice.empty() && !reasons.empty()) {
        choice.notice += " (" + reasons +
                         (x11 ? "; for all windows, log in to an X11 session)" : "; log in to an X11 session)");
    }
    return choice;
}

} // namespace

const InputBackendChoice& ChosenInputBackend()
{
    Backends& backends = TheBackends();
    const std::lock_guard<std::mutex> lock(backends.mutex);
    if (!backends.chosen) {
        backends.chosen = true;
        backends.choice = Choose(backends);
    }
    return backends.choice;
}

WlrootsUse::WlrootsUse()
{
    if (ChosenInputBackend().backend == InputBackend::Wlroots) {
        lock = std::unique_lock<std::mutex>(TheBackends().mutex);
        injector = TheBackends().wlroots.get();
    }
}

PortalUse::PortalUse()
{
    if (ChosenInputBackend().backend == InputBackend::Portal) {
        lock = std::unique_lock<std::mutex>(TheBackends().mutex);
        injector = TheBackends().portal;
        if (!injector->Ready()) {
            injector = nullptr;
            refused = true;
        }
    }
}

void PrepareInjection()
{
    if (ChosenInputBackend().backend == InputBackend::Portal) {
        std::lock_guard<std::mutex> lock(TheBackends().mutex);
        TheBackends().portal->Prepare();
    }
}

bool CanInjectInput(std::string& why)
{
    const InputBackendChoice& choice = ChosenInputBackend();
    why = choice.notice;
    return choice.backend != InputBackend::Unavailable;
}

bool InputNoticeIsProblem()
{
    return ChosenInputBackend().problem;
}
