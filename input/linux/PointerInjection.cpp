#include "input/linux/Injection.h"

#include "input/linux/X11Injector.h"

#include <array>
#include <cstdlib>

namespace {

struct ButtonNumber {
    HeldButton bit;
    unsigned int button; // X11's core button number
};

// In the order of PointerButton: left, right, middle.
constexpr std::array<ButtonNumber, 3> kButtons{{
    {HeldLeft, 1},
    {HeldRight, 3},
    {HeldMiddle, 2},
}};

// X11 has no wheel events: each notch is a press and release of a button of its direction.
constexpr unsigned int kWheelUp = 4;
constexpr unsigned int kWheelDown = 5;
constexpr unsigned int kWheelLeft = 6;
constexpr unsigned int kWheelRight = 7;

void TurnWheel(CX11Injector::Use& x, unsigned int positive, unsigned int negative, int notches)
{
    const unsigned int button = notches > 0 ? positive : negative;
    for (int i = 0; i < std::abs(notches); ++i) {
        x->Button(button, true);
        x->Button(button, false);
    }
}

} // namespace

void InjectPointerEvents(const std::vector<PointerEvent>& events, std::uint8_t& held)
{
    CX11Injector::Use x;
    if (!x.Ready()) {
        return;
    }
    std::uint8_t modifiersDown = 0;
    for (const PointerEvent& event : events) {
        switch (event.kind) {
        case PointerEventKind::Modifiers:
            x->ModifierKeys(event.modifiers, event.action == PointerAction::Up);
            modifiersDown =
                static_cast<std::uint8_t>(event.action == PointerAction::Up ? modifiersDown & ~event.modifiers
                                                                            : modifiersDown | event.modifiers);
            break;
        case PointerEventKind::Move:
            if (event.dx != 0 || event.dy != 0) {
                x->RelativeMotion(event.dx, event.dy);
            }
            break;
        case PointerEventKind::Button: {
            const ButtonNumber& button = kButtons[static_cast<std::size_t>(event.button)];
            if (event.action != PointerAction::Up) {
                x->Button(button.button, true);
            }
            if (event.action != PointerAction::Down) {
                x->Button(button.button, false);
                held = static_cast<std::uint8_t>(held & ~button.bit);
            } else {
                held = static_cast<std::uint8_t>(held | button.bit);
            }
            break;
        }
        case PointerEventKind::Wheel:
            TurnWheel(x, kWheelUp, kWheelDown, event.notches);
            break;
        case PointerEventKind::HorizontalWheel:
            TurnWheel(x, kWheelRight, kWheelLeft, event.notches);
            break;
        }
    }
    // The server pairs each press of the modifiers with a release in the same request; should a request
    // come without, they still do not stay down.
    x->ModifierKeys(modifiersDown, true);
    x->Flush();
}

void ReleaseButtons(std::uint8_t held)
{
    CX11Injector::Use x;
    if (!x.Ready()) {
        return;
    }
    for (const ButtonNumber& button : kButtons) {
        if ((held & button.bit) != 0) {
            x->Button(button.button, false);
        }
    }
    x->Flush();
}
