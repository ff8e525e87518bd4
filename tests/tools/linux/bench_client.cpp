// The benchmark driver for the Linux program, behind the Linux part of scripts/bench.sh: starts vantoro
// and a bare server built from the same HTTP library, drives both over 127.0.0.1 only, receives what
// vantoro types in an X11 window of its own, and prints the figures that apply on Linux under the names
// the Windows driver uses, side by side with the baseline and a ratio. Not a test: it judges nothing.
//
// Usage: bench_client <vantoro> <bare_server> <webroot folder>   (on an X display with XTest)
// The HTTP library first (the shared part includes it): Xlib's macros (None, Success, Status) would change
// its declarations.
#include "tests/tools/BenchCommon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- processes ----

class Child {
  public:
    Child(const std::filesystem::path& exe, const std::vector<std::string>& arguments,
          const std::filesystem::path& folder)
    {
        std::vector<std::string> words{exe.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            if (chdir(folder.c_str()) != 0) {
                _exit(127);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            (void)waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Ends it as the end of a session does, and waits for it.
    void End()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGTERM);
            (void)waitpid(pid, nullptr, 0);
            ended = true;
        }
    }

    pid_t pid = -1;

  private:
    bool ended = false;
};

// User and system time of a whole process, from /proc.
double ProcessCpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return -1;
    }
    // The fields after the command, which is in parentheses and may hold spaces.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) {
        values.push_back(value);
    }
    if (values.size() < 13) {
        return -1;
    }
    const double ticks = std::stod(values[11]) + std::stod(values[12]); // utime, stime
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ResidentMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

std::optional<std::string> Output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
        text.append(buffer, read);
    }
    return pclose(pipe) == 0 ? std::optional<std::string>(text) : std::nullopt;
}

// ---- the network ----

int FindFreePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}

// A connection to 127.0.0.1:port, made from the loopback address `from` (host order; 0: any).
int Connect(int port, std::uint32_t from = 0)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (from != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            close(s);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool CanConnect(int port)
{
    const int s = Connect(port);
    if (s < 0) {
        return false;
    }
    close(s);
    return true;
}

// Opens idle connections (connected, nothing sent; from 127.0.0.2 onwards, 12 from each address, as
// one address may hold only so many), then times one POST on a fresh connection.
double AnswerWithIdleConnections(const Server& server, int idle)
{
    std::vector<int> sockets;
    for (int i = 0; i < idle; ++i) {
        if (const int s = Connect(server.port, INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(i / 12)); s >= 0) {
            sockets.push_back(s);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the server take them all
    auto client = MakeClient(server.port, false);
    const double ms = TimedPost(client, server.Path("/input"), {{"text", ""}});
    for (int s : sockets) {
        close(s);
    }
    return ms;
}

// ---- X11: the program's window, and a window that receives what it types ----

// The program's main window (its title, its process, its size), or None.
Window FindMainWindow(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count) == 0) {
        return None;
    }
    for (unsigned i = 0; i < count && found == None; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) != Success ||
            data == nullptr) {
            continue;
        }
        const pid_t owner = items == 1 ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) : -1;
        XFree(data);
        XWindowAttributes attributes{};
        char* name = nullptr;
        if (owner == pid && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width >= 700 &&
            XFetchName(display, children[i], &name)) {
            if (std::string(name) == "Vantoro") {
                found = children[i];
            }
            XFree(name);
        }
    }
    XFree(children);
    return found;
}

// The top-left corner of a window on the screen.
std::pair<int, int> Corner(Display* display, Window window)
{
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

void Click(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// A window of this process that takes the keyboard focus and records every key press that reaches it,
// read by a thread of its own on a connection of its own. Ctrl+V pastes as X11 text fields do: it asks the
// owner of the CLIPBOARD selection for its text and adds what comes to its own.
class Recorder {
  public:
    Recorder()
    {
        display = XOpenDisplay(nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 300, 200, 0, 0,
                                     WhitePixel(display, DefaultScreen(display)));
        XStoreName(display, window, "bench recorder");
        XSelectInput(display, window, KeyPressMask | ExposureMask | StructureNotifyMask);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        pasted = XInternAtom(display, "VANTORO_BENCH_PASTE", False);
        XMapRaised(display, window);
        XSync(display, False);
        thread = std::thread([this] { Loop(); });
        (void)WaitUntil([&] { return mapped.load(); }, std::chrono::seconds(10));
        Focus();
    }
    ~Recorder()
    {
        stopping = true;
        // Wakes the reading thread with an event of its own.
        Display* other = XOpenDisplay(nullptr);
        XEvent wake{};
        wake.type = ClientMessage;
        wake.xclient.window = window;
        wake.xclient.format = 32;
        XSendEvent(other, window, False, 0, &wake);
        XFlush(other);
        thread.join();
        XCloseDisplay(other);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Focus()
    {
        Display* other = XOpenDisplay(nullptr);
        XSetInputFocus(other, window, RevertToParent, CurrentTime);
        XSync(other, False);
        XCloseDisplay(other);
    }

    struct Press {
        KeySym keysym;
        Clock::time_point at;
    };
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return presses.size();
    }
    Press At(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return presses.at(index);
    }
    // What the pastes brought, and when each Ctrl+V came and its text arrived.
    struct Pastes {
        std::string text;
        std::vector<Clock::time_point> requested;
        std::vector<Clock::time_point> arrived;
    };
    Pastes PastesSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pastes;
    }
    void ClearPastes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        pastes = {};
    }

    // Waits for a press at or after index; its time.
    std::optional<Clock::time_point> WaitFor(size_t index, std::chrono::milliseconds limit)
    {
        if (!WaitUntil([&] { return Count() > index; }, limit)) {
            return std::nullopt;
        }
        return At(index).at;
    }

  private:
    void Loop()
    {
        while (!stopping) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == MapNotify) {
                mapped = true;
            } else if (event.type == MappingNotify) {
                // The typist maps spare keys to characters; the new mapping is read before the next key.
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == KeyPress) {
                const auto at = Clock::now();
                char text[16];
                KeySym keysym = NoSymbol;
                (void)XLookupString(&event.xkey, text, sizeof(text), &keysym, nullptr);
                std::lock_guard<std::mutex> lock(mutex);
                presses.push_back({keysym, at});
                if ((keysym == XK_v || keysym == XK_V) && (event.xkey.state & ControlMask) != 0) {
                    pastes.requested.push_back(at);
                    XConvertSelection(display, clipboard, utf8, pasted, window, event.xkey.time);
                    XFlush(display);
                }
            } else if (event.type == SelectionNotify && event.xselection.property != None) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, window, pasted, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                                       &items, &after, &data) == Success &&
                    data != nullptr) {
                    std::lock_guard<std::mutex> lock(mutex);
                    pastes.text.append(reinterpret_cast<const char*>(data), items);
                    pastes.arrived.push_back(Clock::now());
                    XFree(data);
                }
            }
        }
    }

    Display* display = nullptr;
    Window window = None;
    std::thread thread;
    std::atomic<bool> mapped{false};
    std::atomic<bool> stopping{false};
    Atom clipboard = None;
    Atom utf8 = None;
    Atom pasted = None;
    std::mutex mutex;
    std::vector<Press> presses;
    Pastes pastes;
};

// The program in a folder of its own with its page and a settings file; it starts at once.
struct Program {
    Program(const std::filesystem::path& folder, const std::string& settings)
    {
        std::ofstream(folder / "vantoro.toml") << settings;
        started = Clock::now();
        child = std::make_unique<Child>(folder / "vantoro", std::vector<std::string>{}, folder);
    }
    pid_t Pid() const { return child->pid; }
    void End() { child->End(); }

    Clock::time_point started;
    std::unique_ptr<Child> child;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_client <vantoro> <bare_server> <webroot>\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_client: no X display\n");
        return 1;
    }

    char pattern[] = "/tmp/vantoro-bench-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    std::filesystem::copy_file(argv[1], folder / "vantoro");
    std::filesystem::copy(argv[3], folder / "webroot", std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(argv[2], folder / "bare_server");
    const int port = FindFreePort();
    const int barePort = FindFreePort();
    // Plain requests on: the figures compare plain requests with the bare server's.
    const std::string settings = "[server]\nport = " + std::to_string(port) +
                                 "\nauto_start = false\nplain_requests = true\n\n[input]\nmode = 'sendinput'\n";

    std::printf("measuring (vantoro on port %d, bare server on port %d)\n", port, barePort);
    Add("exe size (KiB)", static_cast<double>(std::filesystem::file_size(folder / "vantoro")) / 1024.0,
        static_cast<double>(std::filesystem::file_size(folder / "bare_server")) / 1024.0, "", 0);

    // Start: to the visible window, and for the bare server to its first accepted connection.
    auto program = std::make_unique<Program>(folder, settings);
    Window window = None;
    (void)WaitUntil([&] { return (window = FindMainWindow(display, program->Pid())) != None; },
                    std::chrono::seconds(60));
    const double startMs = window != None ? Ms(Clock::now() - program->started) : -1;
    auto start = Clock::now();
    Child bare(folder / "bare_server", {std::to_string(barePort)}, folder);
    (void)WaitUntil([&] { return CanConnect(barePort); }, std::chrono::seconds(60));
    const double bareStartMs = Ms(Clock::now() - start);
    Add("start to window / to listening (ms)", startMs, bareStartMs);
    if (window == None) {
        std::fprintf(stderr, "vantoro's window did not appear\n");
        return 1;
    }

    const auto [left, top] = Corner(display, window);
    Click(display, left + 32 + 49, top + 238 + 22); // START
    if (!WaitUntil([&] { return CanConnect(port); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "vantoro's server did not start\n");
        return 1;
    }
    // The token from the QR code on the screen, as a phone reads it.
    std::string token;
    for (int attempt = 0; attempt < 20 && token.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto url = Output("import -window root -crop 238x200+" + std::to_string(left + 526) + "+" +
                                std::to_string(top + 96) + " png:- 2>/dev/null | zbarimg --raw -q - 2>/dev/null");
        if (url && url->find("token=") != std::string::npos) {
            token = url->substr(url->find("token=") + 6, 32);
        }
    }
    if (token.empty()) {
        std::fprintf(stderr, "could not read the token from the QR code\n");
        return 1;
    }
    const Server app{port, token};
    const Server baseline{barePort, ""};
    const double residentAtStart = ResidentMiB(program->Pid());
    const double bareResidentAtStart = ResidentMiB(bare.pid);

    Recorder recorder;

    MeasureRequests(app, baseline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // let the log catch up

    // ---- request to character, in a focused window ----
    recorder.Focus();
    {
        auto client = MakeClient(port, true);
        std::vector<double> input;
        std::vector<double> key;
        for (int i = 0; i < 100; ++i) {
            const size_t before = recorder.Count();
            const auto sent = Clock::now();
            (void)TimedPost(client, app.Path("/input"), {{"text", "a"}});
            if (const auto at = recorder.WaitFor(before, std::chrono::seconds(10))) {
                input.push_back(Ms(*at - sent));
            }
        }
        for (int i = 0; i < 100; ++i) {
            const size_t before = recorder.Count();
            const auto sent = Clock::now();
            (void)TimedPost(client, app.Path("/key"), {{"vk", "39"}}); // the right arrow
            if (const auto at = recorder.WaitFor(before, std::chrono::seconds(10))) {
                key.push_back(Ms(*at - sent));
            }
        }
        AddRequestToCharacter(input, key);
    }

    // ---- request to pointer move ----
    // From the moment a one-move POST /pointer leaves here to the moment the X server shows the pointer
    // moved; beside it the same move injected by this process itself through XTest.
    {
        auto client = MakeClient(port, true);
        std::vector<double> viaServer;
        std::vector<double> direct;
        XTestFakeMotionEvent(display, -1, 640, 512, CurrentTime);
        XSync(display, False);
        const auto pointer = [&] {
            Window rootReturn = 0;
            Window child = 0;
            int x = 0;
            int y = 0;
            int windowX = 0;
            int windowY = 0;
            unsigned mask = 0;
            XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &x, &y, &windowX, &windowY,
                          &mask);
            return std::pair{x, y};
        };
        const auto waitForMove = [&](std::pair<int, int> before, Clock::time_point since) -> double {
            while (Clock::now() - since < std::chrono::seconds(5)) {
                if (pointer() != before) {
                    return Ms(Clock::now() - since);
                }
            }
            return -1;
        };
        for (int i = 0; i < 400; ++i) {
            const int dx = i % 2 == 0 ? 3 : -3; // stays put overall, far from the screen's edges
            const auto before = pointer();
            const auto sent = Clock::now();
            if (i < 200) {
                std::thread request([&] {
                    (void)TimedPost(client, app.Path("/pointer"), {{"ev", "move:" + std::to_string(dx) + ",0"}});
                });
                const double ms = waitForMove(before, sent);
                request.join();
                if (ms >= 0) {
                    viaServer.push_back(ms);
                }
            } else {
                XTestFakeRelativeMotionEvent(display, dx, 0, CurrentTime);
                XFlush(display);
                const double ms = waitForMove(before, sent);
                if (ms >= 0) {
                    direct.push_back(ms);
                }
            }
        }
        AddPointerMove(viaServer, direct, "XTest here");
    }

    // ---- typing pace ----
    {
        const size_t before = recorder.Count();
        auto client = MakeClient(port, true);
        (void)TimedPost(client, app.Path("/input"), {{"text", Letters(1000, 'a')}});
        const bool all = WaitUntil([&] { return recorder.Count() >= before + 1000; }, std::chrono::seconds(60));
        const double spread = all ? Ms(recorder.At(before + 999).at - recorder.At(before).at) : -1;
        AddTypingPace(spread);
    }

    // ---- clipboard: the Clipboard (Paste) option, ticked as the user does ----
    Click(display, left + 296 + 10, top + 184 + 12);
    recorder.Focus();
    {
        auto client = MakeClient(port, true);
        std::vector<double> toPaste;
        std::vector<double> toText;
        std::vector<double> targetOwn;
        int complete = 0;
        const std::string text = Letters(8000, 'a');
        for (int run = 0; run < 3; ++run) {
            recorder.ClearPastes();
            const auto sent = Clock::now();
            (void)TimedPost(client, app.Path("/input"), {{"text", text}});
            const bool arrived = WaitUntil([&] { return recorder.PastesSoFar().text.size() >= text.size(); },
                                           std::chrono::seconds(30));
            const Recorder::Pastes got = recorder.PastesSoFar();
            if (!got.requested.empty() && !got.arrived.empty()) {
                toPaste.push_back(Ms(got.requested.front() - sent));
                targetOwn.push_back(Ms(got.arrived.front() - got.requested.front()));
            }
            if (arrived) {
                toText.push_back(Ms(got.arrived.back() - sent));
            }
            complete += got.text == text ? 1 : 0;
        }
        AddPaste(toPaste, targetOwn, "target's own paste", toText, complete);

        int twoComplete = 0;
        std::vector<double> twoTimes;
        const std::string first = Letters(5000, 'a');
        const std::string second = Letters(5000, 'A');
        for (int run = 0; run < 5; ++run) {
            recorder.ClearPastes();
            const auto sent = Clock::now();
            // As the page sends a 10,000-character paste: the second piece right after the first's reply.
            (void)TimedPost(client, app.Path("/input"), {{"text", first}});
            (void)TimedPost(client, app.Path("/input"), {{"text", second}});
            if (WaitUntil([&] { return recorder.PastesSoFar().text.size() >= first.size() + second.size(); },
                          std::chrono::seconds(30))) {
                twoTimes.push_back(Ms(recorder.PastesSoFar().arrived.back() - sent));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // anything more to come
            twoComplete += recorder.PastesSoFar().text == first + second ? 1 : 0;
        }
        AddTwoPastes(twoTimes, twoComplete);
    }
    Click(display, left + 296 + 10, top + 160 + 12); // back to SendInput (Default)

    // ---- idle connections ----
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Add("POST answered with 50 idle connections open (ms)", AnswerWithIdleConnections(app, 50),
        AnswerWithIdleConnections(baseline, 50));
    const double residentAtEnd = ResidentMiB(program->Pid());
    const double bareResidentAtEnd = ResidentMiB(bare.pid);

    // ---- idle, window hidden: started again with the server starting by itself, in the tray only ----
    program->End();
    program.reset();
    program =
        std::make_unique<Program>(folder, "[server]\nport = " + std::to_string(port) + "\nauto_start = true\n");
    (void)WaitUntil([&] { return CanConnect(port); }, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(6)); // past its start and any worker's time-out
    const bool hidden = FindMainWindow(display, program->Pid()) == None;
    const double cpuBefore = ProcessCpuMs(program->Pid());
    const double bareBefore = ProcessCpuMs(bare.pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu = cpuBefore < 0 ? -1 : (ProcessCpuMs(program->Pid()) - cpuBefore) / 100.0;
    const double bareCpu = bareBefore < 0 ? -1 : (ProcessCpuMs(bare.pid) - bareBefore) / 100.0;
    AddIdleCpu(cpu, bareCpu, hidden);
    AddResidentMemory(residentAtStart, bareResidentAtStart, residentAtEnd, bareResidentAtEnd);

    program->End();
    program.reset();
    std::filesystem::remove_all(folder);
    XCloseDisplay(display);
    PrintTable();
    return 0;
}
