#include "input/linux/Injection.h"

#include "input/linux/InputBackend.h"
#include "input/linux/PortalInjector.h"
#include "input/linux/WlrootsInjector.h"
#include "input/linux/X11Injector.h"

#include <linux/input-event-codes.h>

#include <array>
#include <cstdlib>

namespace {

struct ButtonNumber {
    HeldButton bit;
    unsigned int button;       // X11's core button number
    std::uint32_t linuxButton; // Linux's button code, as Wayland names buttons
};

// In the order of PointerButton: left, right, middle.
constexpr std::array<ButtonNumber, 3> kButtons{{
    {HeldLeft, 1, BTN_LEFT},
    {HeldRight, 3, BTN_RIGHT},
    {HeldMiddle, 2, BTN_MIDDLE},
}};

// X11 has no wheel events: each notch is a press and release of a button of its direction.
constexpr unsigned int kWheelUp = 4;
constexpr unsigned int kWheelDown = 5;
constexpr unsigned int kWheelLeft = 6;
constexpr unsigned int kWheelRight = 7;

// The pointer through XTest.
struct X11Pointer {
    CX11Injector::Use& x;

    void Modifiers(std::uint8_t changed, std::uint8_t /*down*/, bool up) { x->ModifierKeys(changed, up); }
    void Move(int dx, int dy) { x->RelativeMotion(dx, dy); }
    void Button(const ButtonNumber& button, bool down) { x->Button(button.button, down); }
    void Wheel(bool horizontal, int notches)
    {
        const unsigned int positive = horizontal ? kWheelRight : kWheelUp;
        const unsigned int negative = horizontal ? kWheelLeft : kWheelDown;
        for (int i = 0; i < std::abs(notches); ++i) {
            x->Button(notches > 0 ? positive : negative, true);
            x->Button(notches > 0 ? positive : negative, false);
        }
    }
    void Flush() { x->Flush(); }
};

// The pointer through the wlroots virtual pointer; the modifiers are a state there, not key presses.
struct WlrootsPointer {
    WlrootsUse& wayland;

    void Modifiers(std::uint8_t /*changed*/, std::uint8_t down, bool /*up*/) { wayland->HoldModifiers(down); }
    void Move(int dx, int dy) { wayland->RelativeMotion(dx, dy); }
    void Button(const ButtonNumber& button, bool down) { wayland->Button(button.linuxButton, down); }
    void Wheel(bool horizontal, int notches) { wayland->Wheel(horizontal, notches); }
    void Flush() { (void)wayland->Flush(); }
};

// The pointer through the desktop portal; the modifiers are keys pressed there.
struct PortalPointer {
    PortalUse& portal;

    void Modifiers(std::uint8_t /*changed*/, std::uint8_t down, bool /*up*/) { portal->HoldModifiers(down); }
    void Move(int dx, int dy) { portal->RelativeMotion(dx, dy); }
    void Button(const ButtonNumber& button, bool down) { portal->Button(button.linuxButton, down); }
    void Wheel(bool horizontal, int notches) { portal->Wheel(horizontal, notches); }
    void Flush() {}
};

template <typename Pointer>
void Inject(Pointer pointer, const std::vector<PointerEvent>& events, std::uint8_t& held)
{
    std::uint8_t modifiersDown = 0;
    for (const PointerEvent& event : events) {
        switch (event.kind) {
        case PointerEventKind::Modifiers: {
            const bool up = event.action == PointerAction::Up;
            modifiersDown =
                static_cast<std::uint8_t>(up ? modifiersDown & ~event.modifiers : modifiersDown | event.modifiers);
            pointer.Modifiers(event.modifiers, modifiersDown, up);
            break;
        }
        case PointerEventKind::Move:
            if (event.dx != 0 || event.dy != 0) {
                pointer.Move(event.dx, event.dy);
            }
            break;
        case PointerEventKind::Button: {
            const ButtonNumber& button = kButtons[static_cast<std::size_t>(event.button)];
            if (event.action != PointerAction::Up) {
                pointer.Button(button, true);
            }
            if (event.action != PointerAction::Down) {
                pointer.Button(button, false);
            }
            held = static_cast<std::uint8_t>(event.action == PointerAction::Down ? held | button.bit
                                                                                 : held & ~button.bit);
            break;
        }
        case PointerEventKind::Wheel:
            pointer.Wheel(false, event.notches);
            break;
        case PointerEventKind::HorizontalWheel:
            pointer.Wheel(true, event.notches);
            break;
        }
    }
    // The server pairs each press of the modifiers with a release in the same request; should a request
    // come without, they still do not stay down.
    pointer.Modifiers(modifiersDown, 0, true);
    pointer.Flush();
}

template <typename Pointer> void Release(Pointer pointer, std::uint8_t held)
{
    for (const ButtonNumber& button : kButtons) {
        if ((held & button.bit) != 0) {
            pointer.Button(button, false);
        }
    }
    pointer.Flush();
}

} // namespace

void InjectPointerEvents(const std::vector<PointerEvent>& events, std::uint8_t& held)
{
    if (PortalUse portal; portal || portal.Refused()) {
        if (portal) {
            Inject(PortalPointer{portal}, events, held);
        }
        return;
    }
    if (WlrootsUse wayland; wayland) {
        Inject(WlrootsPointer{wayland}, events, held);
        return;
    }
    CX11Injector::Use x;
    if (x.Ready()) {
        Inject(X11Pointer{x}, events, held);
    }
}

void ReleaseButtons(std::uint8_t held)
{
    if (PortalUse portal; portal || portal.Refused()) {
        if (portal) {
            Release(PortalPointer{portal}, held);
        }
        return;
    }
    if (WlrootsUse wayland; wayland) {
        Release(WlrootsPointer{wayland}, held);
        return;
    }
    CX11Injector::Use x;
    if (x.Ready()) {
        Release(X11Pointer{x}, held);
    }
}
