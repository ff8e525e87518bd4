/*
 * Checks that a thread runs and joins and that a local port binds.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <thread>
#include <httplib.h>

TEST(Smoke, ThreadsAndSockets) {
    int value = 0;
    std::thread([&] { value = 42; }).join();
    EXPECT_EQ(value, 42);
    httplib::Server server;
    EXPECT_GT(server.bind_to_any_port("127.0.0.1"), 0);
}
