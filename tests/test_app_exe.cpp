// The whole program as a user starts it: Vantoro.exe in a folder of its own, under Wine and Xvfb.
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

using namespace test_support;

namespace {

// Each test runs its own copy of the program in its own temporary folder, so the settings file it
// reads and rewrites belongs to that test alone. The copy sits beside vantoro.toml and webroot,
// which is why the default './webroot' fits.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        exe = folder.Path() / L"Vantoro.exe";
        // A fatal failure in SetUp keeps the test body from running, so no test starts a program
        // that was not copied.
        ASSERT_TRUE(std::filesystem::copy_file(WindowsPath(VANTORO_EXE_PATH), exe));
        folder.Write(L"webroot/vantoro.html", "<!doctype html><title>phone page</title>");
        port = FindFreePort();
    }
    void WriteSettings(bool autoStart)
    {
        folder.Write(L"vantoro.toml", "[server]\nport = " + std::to_string(port) +
                                          "\nauto_start = " + (autoStart ? "true" : "false") + "\n");
    }

    // The complete text expected after the program ends. WriteSettings gives only two keys, port
    // first; the saved file has every table, auto_start before port and no final line feed, so a
    // match proves the program rewrote it.
    std::string ExpectedSettings(bool autoStart) const
    {
        return "[appearance]\ntheme = 'light'\n\n[input]\nmode = 'sendinput'\n\n[server]\nauto_start = " +
               std::string(autoStart ? "true" : "false") +
               "\nplain_requests = false\nport = " + std::to_string(port) +
               "\nweb_root = './webroot'\n\n[window]\nalways_on_top = false\nstart_minimized = false";
    }

    TempFolder folder;
    std::filesystem::path exe;
    int port = 0;
};

TEST_F(ProgramTest, ShowsItsWindowAndSavesTheSettingsWhenClosed)
{
    WriteSettings(false);
    Program program(exe);
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }));
    // Posting returns at once, so the wait for the process to end is left to WaitForExit. The file
    // is read only after that.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(ReadFile(folder.Path() / L"vantoro.toml"), ExpectedSettings(false));
}

TEST_F(ProgramTest, SecondCopyExitsWithoutAWindowOfItsOwn)
{
    WriteSettings(false);
    Program first(exe);
    HWND window = first.WaitForWindow();
    ASSERT_NE(window, nullptr);
    Program second(exe);
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitForExit(), 0);
    // The first copy is still running here, so its window accounts for the one expected.
    EXPECT_EQ(MainWindowsOf(0).size(), 1u);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(), 0);
}

TEST_F(ProgramTest, AutoStartStaysInTheNotificationAreaAndServes)
{
    WriteSettings(true);
    Program program(exe);
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    int status = 0;
    std::string body;
    // The window can exist before the server listens, so each try makes a new client and a whole
    // request. A 403 is still a reply and ends the wait; only a failed connection or exchange is
    // tried again.
    ASSERT_TRUE(WaitUntil([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(2);
        auto reply = client.Get("/");
        if (reply) {
            status = reply->status;
            body = reply->body;
        }
        return static_cast<bool>(reply);
    }));
    EXPECT_EQ(status, 403); // it answers, and only with the token
    EXPECT_EQ(body, "Forbidden");
    // Checked after a reply has come, when start-up has got as far as serving. Right after
    // WaitForWindow the check could pass too early.
    EXPECT_FALSE(IsWindowVisible(window));

    // A second copy does not bring the hidden window out.
    Program second(exe);
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_FALSE(IsWindowVisible(window));

    // Closing while the server runs stops it and ends the process promptly.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(ReadFile(folder.Path() / L"vantoro.toml"), ExpectedSettings(true));
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    EXPECT_FALSE(client.Get("/")); // nothing listens any more
}

// Quit and the end of the Windows session while a client trickles a request head (a byte now and
// then, never the end): the program ends at once, with its settings saved, instead of waiting for it.
TEST_F(ProgramTest, EndsPromptlyWhileAClientTrickles)
{
    // Both passes use the same folder and port, so the program of the first pass must be gone
    // before the second begins.
    for (const UINT message : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_ENDSESSION)}) {
        SCOPED_TRACE(message == WM_CLOSE ? "WM_CLOSE" : "WM_ENDSESSION");
        WriteSettings(true);
        Program program(exe);
        HWND window = program.WaitForWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return CanConnect(port); }));
        RawConnection trickler(port);
        // The blank line that would end the request head is missing, so the server is left with an
        // unfinished request.
        ASSERT_TRUE(trickler.Send("GET / HTTP/1.1\r\nX-Slow: a"));
        std::atomic<bool> done{false};
        // The thread uses done and trickler by reference and has to be joined before they go.
        // Nothing between here and the join may return early, so no ASSERT belongs there:
        // destroying a joinable thread ends the test process.
        std::thread trickle([&] {
            while (!done.load()) {
                (void)trickler.Send("a");
                Sleep(200);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        // For WM_ENDSESSION, TRUE says that the session really is ending; WM_CLOSE makes no use of
        // it.
        PostMessageW(window, message, TRUE, 0);
        const int exitCode = program.WaitForExit(20000);
        const auto took = std::chrono::steady_clock::now() - start;
        done.store(true);
        trickle.join();
        EXPECT_EQ(exitCode, 0);
        EXPECT_LT(took, std::chrono::seconds(10)) << "meant to end within about 2 s";
        EXPECT_EQ(ReadFile(folder.Path() / L"vantoro.toml"), ExpectedSettings(true));
    }
}

TEST_F(ProgramTest, MinimisingHidesTheWindow)
{
    WriteSettings(false);
    Program program(exe);
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    // Without this wait the hidden check below could pass before the window had ever appeared.
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }));
    // A window that is merely minimised still counts as visible to IsWindowVisible, so the next
    // check passes only if the program hides it.
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(window); }));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

} // namespace
