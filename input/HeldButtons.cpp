/*
 * Spells out a mask of held mouse buttons as words for log lines.
 */
#include "input/Injection.h"

#include <array>
#include <utility>

std::wstring HeldButtonNames(std::uint8_t held)
{
    static constexpr std::array<std::pair<HeldButton, const wchar_t*>, 3> kNames{{
        {HeldLeft, L"left"},
        {HeldRight, L"right"},
        {HeldMiddle, L"middle"},
    }};
    std::wstring names;
    // Names follow the table's order: 5 gives "left and middle", and 0 gives an empty string.
    for (const auto& [bit, name] : kNames) {
        if ((held & bit) != 0) {
            names += (names.empty() ? L"" : L" and ") + std::wstring(name);
        }
    }
    return names;
}
