// What the toggle switch does and where it draws, the same on every platform over the platform's
// ToggleSwitchState (whose colours are the platform's colour type): the start values, the flip, the
// slide's steps, and the place of the knob.
#pragma once

#include <cstdint>

constexpr int kToggleSwitchTimerPeriod = 15; // ms
constexpr float kToggleSwitchStep = 0.1f;

// Fixed colours of the switch, as alpha, red, green, blue; they do not follow the theme.
struct SwitchColor {
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
inline constexpr SwitchColor kOffTrackColor = {255, 180, 180, 180};
inline constexpr SwitchColor kKnobShadowColor = {45, 0, 0, 0};
inline constexpr SwitchColor kOnMarkColor = {220, 255, 255, 255};

// Standing at the end of on, with no slide to come.
template <typename State, typename Color>
void InitToggleSwitch(State& state, bool on, const Color& backColor, const Color& knobColor, const Color& onColor)
{
    state.isOn = on;
    state.position = on ? 1.0f : 0.0f;
    state.target = state.position;
    state.backColor = backColor;
    state.knobColor = knobColor;
    state.onColor = onColor;
}

// Flips the state and aims the knob at the new end. The knob starts from where it is, so a click during
// a slide reverses it.
template <typename State> void FlipToggleSwitch(State& state)
{
    state.isOn = !state.isOn;
    state.target = state.isOn ? 1.0f : 0.0f;
}

// One step of the slide towards the target, landing on it exactly; true once the knob is there.
template <typename State> [[nodiscard]] bool StepToggleSwitch(State& state)
{
    if (state.target > state.position) {
        state.position += kToggleSwitchStep;
        if (state.position >= state.target) {
            state.position = state.target;
        }
    } else if (state.target < state.position) {
        state.position -= kToggleSwitchStep;
        if (state.position <= state.target) {
            state.position = state.target;
        }
    }
    return state.position == state.target;
}

// The knob's left edge for a switch width x height with the knob at position (0 off .. 1 on).
template <typename Real> [[nodiscard]] constexpr Real KnobLeft(Real width, Real height, Real position) noexcept
{
    return 2 + (width - height - 2) * position;
}
