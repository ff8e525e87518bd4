// The check every Wayland way of typing passes its table of rows through (GoogleTest's side of
// test_linux_wayland_support.h, kept apart so that the benchmark can use the rest without GoogleTest).
#include "tests/linux/test_linux_wayland_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace test_support {

void PrintTo(const KeyboardRow& row, std::ostream* out)
{
    *out << row.name;
}

void CheckKeyboardRow(WaylandTextField& field, const KeyboardRow& row, const char* way)
{
    const auto start = std::chrono::steady_clock::now();
    row.input();
    const std::optional<std::string> shown = field.WaitText(row.expected);
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(shown.has_value()) << "nothing arrived";
    ASSERT_EQ(*shown, row.expected);
    std::cout << way << " " << row.name << ": request -> character " << took.count() << " ms\n";
    if (row.then) {
        row.then();
        EXPECT_EQ(field.WaitText(row.thenExpected), row.thenExpected);
    }
}

} // namespace test_support
