/*
 * Turns pointer requests into mouse and modifier-key events for SendInput. OnInputPointer moves
 * one request from the server's queue into a job for the executor, whose thread later joins
 * waiting requests and passes them to InjectPointerEvents. That call records in the caller's held
 * bits which buttons stay down, and ReleaseButtons lets those up after a cancel or the hold limit.
 * While its thread runs, the executor makes both calls under its lock, so a release cannot land
 * inside a batch.
 */
#include "input/PointerInjection.h"

#include "app/AppGlobals.h"
#include "input/InputExecutor.h"
#include "input/KeyInjection.h"
#include "server/SimpleHttpServer.h"

#include <array>

namespace {

struct ButtonFlags {
    HeldButton bit;
    DWORD down;
    DWORD up;
};

// InjectPointerEvents indexes this table by the numeric value of event.button, so the row order
// must follow that enum.
constexpr std::array<ButtonFlags, 3> kButtons{{
    {HeldLeft, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
    {HeldRight, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
    {HeldMiddle, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
}};

INPUT MouseEvent(DWORD flags, LONG dx = 0, LONG dy = 0, int wheel = 0)
{
    INPUT event{};
    event.type = INPUT_MOUSE;
    event.mi.dx = dx;
    event.mi.dy = dy;
    event.mi.dwFlags = flags;
    // A backward turn wraps into the unsigned field: -1 notch is -120, stored as 0xFFFFFF88, which
    // Windows reads as signed again.
    event.mi.mouseData = static_cast<DWORD>(wheel);
    return event;
}

} // namespace

void InjectPointerEvents(const std::vector<PointerEvent>& events, std::uint8_t& held)
{
    std::vector<INPUT> inputs;
    // A click needs two inputs; a Modifiers event can need four, and then the vector may grow.
    inputs.reserve(events.size() * 2);
    std::uint8_t modifiersPressed = 0;
    for (const PointerEvent& event : events) {
        switch (event.kind) {
        case PointerEventKind::Modifiers:
            AppendModifierKeys(inputs, event.modifiers, event.action == PointerAction::Up);
            // Bits are collected for ups too, since a partly sent batch may have lost exactly that
            // up.
            modifiersPressed = static_cast<std::uint8_t>(modifiersPressed | event.modifiers);
            break;
        case PointerEventKind::Move:
            if (event.dx != 0 || event.dy != 0) {
                inputs.push_back(MouseEvent(MOUSEEVENTF_MOVE, event.dx, event.dy));
            }
            break;
        case PointerEventKind::Button: {
            const ButtonFlags& button = kButtons[static_cast<std::size_t>(event.button)];
            // An action that is neither Up nor Down passes both tests: a click, which leaves the
            // button's held bit clear.
            if (event.action != PointerAction::Up) {
                inputs.push_back(MouseEvent(button.down));
            }
            if (event.action != PointerAction::Down) {
                inputs.push_back(MouseEvent(button.up));
                held = static_cast<std::uint8_t>(held & ~button.bit);
            } else {
                held = static_cast<std::uint8_t>(held | button.bit);
            }
            break;
        }
        case PointerEventKind::Wheel:
        case PointerEventKind::HorizontalWheel:
            if (event.notches != 0) {
                inputs.push_back(
                    MouseEvent(event.kind == PointerEventKind::Wheel ? MOUSEEVENTF_WHEEL : MOUSEEVENTF_HWHEEL, 0,
                               0, event.notches * WHEEL_DELTA));
            }
            break;
        }
    }
    // One call: nothing the user does meanwhile lands between them. Should the system take only a part
    // (another program's input blocked ours halfway), the modifiers are released once more on their own.
    if (!inputs.empty() &&
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size() &&
        modifiersPressed != 0) {
        std::vector<INPUT> release;
        AppendModifierKeys(release, modifiersPressed, true);
        (void)SendInput(static_cast<UINT>(release.size()), release.data(), sizeof(INPUT));
    }
}

// Takes the bits by value, so the caller clears its own copy afterwards; 0 sends nothing.
void ReleaseButtons(std::uint8_t held)
{
    std::array<INPUT, kButtons.size()> inputs{};
    UINT count = 0;
    for (const ButtonFlags& button : kButtons) {
        if ((held & button.bit) != 0) {
            inputs[count++] = MouseEvent(button.up);
        }
    }
    if (count > 0) {
        (void)SendInput(count, inputs.data(), sizeof(INPUT));
    }
}

LRESULT OnInputPointer(HWND window)
{
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server == nullptr) {
        return 0;
    }
    std::vector<PointerEvent> events;
    if (!server->PopPointer(events)) {
        return 0;
    }
    if (auto* executor = static_cast<CInputExecutor*>(GetPropW(window, kExecutorProperty))) {
        InputJob job;
        job.kind = InputJobKind::Pointer;
        job.pointer = std::move(events);
        executor->Enqueue(std::move(job));
    }
    return 0;
}
