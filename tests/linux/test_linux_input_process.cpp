/*
 * Runs other programs for the tests, either to their end with the output collected or in the
 * background with the output read line by line, and supplies small helpers for waiting, folders,
 * files and environment variables. Both ways of starting build null-terminated pointer arrays over
 * local strings, give the child /dev/null as input and use a close-on-exec pipe for its output.
 * WaitUntil does the polling for a child's end, and a child that outlasts the wait is killed and
 * reaped. A test program can also start itself again, with a variable that selects a function to
 * run instead of the tests.
 */
#include "tests/linux/test_linux_input_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {

// Polls every 10 ms and looks once more after the deadline, so even a deadline of zero tests the
// condition. Once it has been true it is not called again, which the waitpid conditions below
// need, as a child can be reaped only once. A slow condition is not interrupted.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = "/tmp/vantoro-test-XXXXXX";
    // mkdtemp replaces the six X in place, so the string must be writable and becomes the path
    // only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::error_code error;
    // Folders a test made unreadable would stop the removal; as root that does not happen.
    std::filesystem::remove_all(path, error);
}

// A null value removes the variable for the scope's lifetime. The change applies to the whole
// process, so other threads should not be reading the environment meanwhile.
ScopedEnvironment::ScopedEnvironment(std::string variable, const char* value) : name(std::move(variable))
{
    if (const char* old = std::getenv(name.c_str())) {
        hadValue = true;
        // Copied at once, because setenv or unsetenv may invalidate the pointer from getenv.
        // hadValue keeps a variable that was set but empty apart from one that was not set.
        oldValue = old;
    }
    if (value != nullptr) {
        setenv(name.c_str(), value, 1);
    } else {
        unsetenv(name.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (hadValue) {
        setenv(name.c_str(), oldValue.c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

namespace {

// Applies the changes to a copy of this process's environment: "A=1" sets A, a bare "A" removes
// it, and a later change wins over an earlier one. Splitting at the first equals sign keeps those
// in the value, so "A=b=c" gives A the value "b=c".
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        variables[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const std::string& change : changes) {
        const std::size_t equals = change.find('=');
        if (equals == std::string::npos) {
            variables.erase(change);
        } else {
            variables[change.substr(0, equals)] = change.substr(equals + 1);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The pointers refer to the strings passed in, so that vector must outlive them and stay
// unchanged. The null at the end is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                         bool captureOutput, std::chrono::milliseconds deadline)
{
    // One deadline covers both reading the output and waiting for the end. The command must have
    // at least one element, since arguments[0] is the program to look up.
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::vector<std::string> arguments = command;
    std::vector<std::string> variables = ChangedEnvironment(environment);
    std::vector<char*> argumentPointers = Pointers(arguments);
    std::vector<char*> variablePointers = Pointers(variables);

    int output[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        // The duplicate does not inherit close-on-exec, so the child keeps descriptor 1 while both
        // original pipe ends close in it.
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, arguments[0].c_str(), &actions, nullptr, argumentPointers.data(),
                                     variablePointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or the read loop would never see the end of the output.
    close(output[1]);
    ProcessResult result;
    if (spawned != 0) {
        close(output[0]);
        return result;
    }
    if (captureOutput) {
        char buffer[65536];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd descriptor{output[0], POLLIN, 0};
            // Polling first keeps read from blocking past the deadline. Whatever arrived before a
            // timeout or an error stays in the result.
            if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            const ssize_t count = read(output[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            result.output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(output[0]);
    int status = 0;
    // The remaining time is clamped to zero, so a child that has already ended is still collected
    // when reading used up the deadline.
    const bool ended =
        WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0))));
    if (!ended) {
        kill(child, SIGKILL);
        // Reaps the killed child so that no zombie remains; the exit code keeps its default.
        waitpid(child, &status, 0);
        return result;
    }
    // A child ended by a signal has no exit code of its own and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& command)
{
    std::vector<std::string> arguments = command;
    std::vector<char*> argumentPointers = Pointers(arguments);
    int pipeDescriptors[2] = {-1, -1};
    if (pipe2(pipeDescriptors, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeDescriptors[1], 1);
    pid_t child = -1;
    // pid is set only if the start succeeds, and the destructor and Kill() act only on a positive
    // pid. After a failed start no writer is left, so ReadLine() meets the end of the pipe at
    // once.
    if (posix_spawnp(&child, arguments[0].c_str(), &actions, nullptr, argumentPointers.data(), environ) == 0) {
        pid = child;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeDescriptors[1]);
    output = pipeDescriptors[0];
}

// Asks with SIGTERM first so that the program can clean up, and uses SIGKILL only if it is still
// there after WaitUntil's default deadline.
BackgroundProcess::~BackgroundProcess()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    if (output >= 0) {
        close(output);
    }
}

void BackgroundProcess::Kill()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // The child is reaped and its number may be reused, so the destructor must not signal it
        // again. The pipe stays open, and lines already written can still be read.
        pid = -1;
    }
}

// One read may bring several lines or part of one, so the rest stays in buffered: after "a\nb" the
// call returns "a" and keeps "b". An empty result means an empty line, a timeout or the end of the
// output; an unfinished line stays buffered.
std::string BackgroundProcess::ReadLine(std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (buffered.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd descriptor{output, POLLIN, 0};
        if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[256];
        const ssize_t count = read(output, buffer, sizeof buffer);
        if (count <= 0) {
            return {};
        }
        buffered.append(buffer, static_cast<std::size_t>(count));
    }
    const std::size_t lineEnd = buffered.find('\n');
    std::string line = buffered.substr(0, lineEnd);
    buffered.erase(0, lineEnd + 1);
    return line;
}

std::filesystem::path OwnExecutable()
{
    return std::filesystem::read_symlink("/proc/self/exe");
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Returns false when no mode is asked for or its name is unknown, and the caller goes on as usual.
// Otherwise it does not return: std::exit runs the exit handlers and static destructors, but not
// the destructors of the callers' locals.
bool RunChildModeIfAsked(const std::map<std::string, std::function<int()>>& modes)
{
    const char* mode = std::getenv(kChildModeVariable);
    if (mode == nullptr) {
        return false;
    }
    const auto found = modes.find(mode);
    if (found == modes.end()) {
        return false;
    }
    std::exit(found->second());
}

} // namespace test_support
