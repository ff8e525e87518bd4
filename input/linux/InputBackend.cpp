#include "input/linux/InputBackend.h"

#include "input/linux/Injection.h"
#include "input/linux/WlrootsInjector.h"
#include "input/linux/X11Injector.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr char kWlrootsTypes[] = "Typing through the Wayland virtual keyboard and pointer (wlroots)";
constexpr char kXWaylandOnly[] = "Wayland session: typing reaches only X11 (XWayland) windows";

struct Backends {
    std::mutex mutex;
    bool chosen = false;
    InputBackendChoice choice;
    std::unique_ptr<CWlrootsInjector> wlroots;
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

// The Wayland way; the reason it could not be taken, for the notice.
InputBackend TryWayland(Backends& backends, std::string& reason)
{
    if (!Allowed("wlroots")) {
        return InputBackend::Unavailable;
    }
    backends.wlroots = CWlrootsInjector::Connect(reason);
    return backends.wlroots ? InputBackend::Wlroots : InputBackend::Unavailable;
}

InputBackendChoice Choose(Backends& backends)
{
    InputBackendChoice choice;
    std::string reasons;
    if (IsWaylandSession()) {
        choice.backend = TryWayland(backends, reasons);
        if (choice.backend == InputBackend::Wlroots) {
            choice.notice = kWlrootsTypes;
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
