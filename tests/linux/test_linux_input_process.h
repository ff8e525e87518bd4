// Helpers of the native Linux tests that need no X: waiting for conditions, temporary folders, running
// programs, and running the test exe itself again as a child that does one thing (in another folder,
// with another environment, or started by another program).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// Generous: the tests share two cores with other builds.
inline constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(60);

// Polls condition() until it holds or the deadline passes; returns condition().
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDefaultWait);

// A new empty folder under /tmp, removed with its content at the end of the scope.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path; }

  private:
    std::filesystem::path path;
};

// Sets (value given) or removes an environment variable for the scope, and puts the old state back.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name;
    bool hadValue = false;
    std::string oldValue;
};

struct ProcessResult {
    int exitCode = -1;  // -1: killed by a signal, or still running at the deadline (and then killed)
    std::string output; // standard output, when captured
};

// Runs command (its program looked up in PATH) with the test's environment changed by environment
// ("NAME=value" sets NAME, "NAME" alone removes it), standard input from /dev/null and standard error
// shared with the test. With captureOutput, standard output is read until it closes, so a background
// process that keeps it open (xclip serving a selection) must run without.
ProcessResult RunProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment = {},
                         bool captureOutput = true, std::chrono::milliseconds deadline = kDefaultWait);

// A program started in the background for a test's scope (a display server of its own), ended with
// SIGTERM (SIGKILL after a while) and waited for at the scope's end. Its standard output can be read
// line by line; standard input and error are /dev/null and the test's.
class BackgroundProcess {
  public:
    explicit BackgroundProcess(const std::vector<std::string>& command);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    [[nodiscard]] bool Started() const noexcept { return pid > 0; }
    // The next line of its output, without the line feed; empty at the deadline or at the output's end.
    std::string ReadLine(std::chrono::milliseconds deadline = kDefaultWait);
    // Ends it at once with SIGKILL, as a crash would, and waits for it.
    void Kill();

  private:
    int pid = -1;
    int output = -1;
    std::string buffered;
};

// The running test exe.
std::filesystem::path OwnExecutable();
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// The environment variable that starts the test exe in one of its child modes.
inline constexpr char kChildModeVariable[] = "VANTORO_TEST_CHILD";
// When the test exe runs with kChildModeVariable naming one of modes, runs it instead of the tests and
// exits with its result (static objects are destroyed as at a normal end). Call it from the initializer
// of a namespace-scope constant, so that it runs before GoogleTest.
bool RunChildModeIfAsked(const std::map<std::string, std::function<int()>>& modes);

} // namespace test_support
