/*
 * Measures how a running program and a bare server cope with clients that send too much, send too
 * slowly or send odd request heads, and adds the results as table rows. The system's own work is
 * reached through the callbacks of a MeasuredProgram. The load comes from helper objects that each
 * own a thread, which runs from construction to destruction, so the braces around a helper mark
 * how long its load lasts. A negative time stands for a failed measurement. A restart replaces the
 * token in the MeasuredProgram, and quitting comes last because the process is gone afterwards.
 */
#include "tests/tools/BenchMisbehaving.h"

#include "tests/CoreTestSupport.h"
#include "tests/tools/BenchCommon.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

namespace {

using test_support::RawConnection;

void Pause(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

// Connections that send half a request head and then one byte each half second, from one address.
class Tricklers {
  public:
    Tricklers(int port, int count, const std::string& head, const char* from = "127.0.0.1")
    {
        // A connection that fails to open or to take the head is dropped here, so fewer than
        // `count` may trickle; Count() tells how many do.
        for (int i = 0; i < count; ++i) {
            auto connection = std::make_unique<RawConnection>(port, from);
            if (connection->Connected() && connection->Send(head)) {
                connections.push_back(std::move(connection));
            }
        }
        // Started after the list is complete. The list does not change from then on, which is why
        // the thread and Count() can both read it without a lock.
        thread = std::thread([this] {
            while (!done.load()) {
                for (const auto& connection : connections) {
                    (void)connection->Send("a");
                }
                // Fifty pauses of 10 ms make the half second. Checking done between them lets the
                // destructor's join return after about 10 ms and not after a whole half second.
                for (int i = 0; i < 50 && !done.load(); ++i) {
                    Pause(std::chrono::milliseconds(10));
                }
            }
        });
    }
    ~Tricklers()
    {
        // The join has to finish before the members go, because the thread still sends on the
        // connections until it sees done.
        done.store(true);
        thread.join();
    }
    Tricklers(const Tricklers&) = delete;
    Tricklers& operator=(const Tricklers&) = delete;
    [[nodiscard]] std::size_t Count() const { return connections.size(); }

  private:
    std::vector<std::unique_ptr<RawConnection>> connections;
    std::atomic<bool> done{false};
    std::thread thread;
};

// Ends inside the value of X-Slow with no line break, so each further "a" lengthens that value and
// the head stays unfinished.
const std::string kTrickleHead = "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// One POST /input from a fresh connection made from the address `from`, to its reply (ms, -1: none).
double PhonePostMs(int port, const std::string& token, const char* from)
{
    RawConnection connection(port, from);
    // The clock starts after the connection object is made, so the figure covers sending the
    // request and waiting for the status, not the connecting.
    const auto start = Clock::now();
    if (!connection.Connected() ||
        !connection.Send("POST /input?token=" + token + "&text= HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm +
                         "Content-Length: 0\r\nConnection: close\r\n\r\n")) {
        return -1;
    }
    // A status other than 200 counts as no answer too, so a quick refusal cannot pass for a quick
    // reply.
    return connection.ReadStatus(std::chrono::seconds(60)) == 200 ? Ms(Clock::now() - start) : -1;
}

// A time that did not end within the minute waited for.
std::string Shown(double ms)
{
    return ms < 0 ? "none in 60 s" : Number(ms);
}

// From each of `addresses` (127.0.0.2 onwards) 16 connections that trickle a token-less request head a
// byte every 100 ms and connect again as soon as the server closes one.
class ReconnectingTricklers {
  public:
    ReconnectingTricklers(int port, int addresses) : port(port)
    {
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < 16; ++i) {
                clients.push_back(Client{
                    "127.0." + std::to_string((a + 2) / 256) + "." + std::to_string((a + 2) % 256), nullptr, 0});
            }
        }
        thread = std::thread([this] {
            // The body "text=slow" is exactly the 9 bytes announced. The whole request is 118
            // bytes, so at one byte per pass it takes at least 11.8 seconds to send.
            const std::string head =
                "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm + "Content-Length: 9\r\n\r\ntext=slow";
            while (!done.load()) {
                for (Client& client : clients) {
                    // Three cases lead to a new connection: none made yet, the request sent to its
                    // end, or a send that failed because the server had closed. The size test
                    // comes before substr, so an offset past the last byte is not sent as an empty
                    // string.
                    if (client.connection == nullptr || client.sent >= head.size() ||
                        !client.connection->Send(head.substr(client.sent, 1))) {
                        client.connection = std::make_unique<RawConnection>(this->port, client.from.c_str());
                        client.sent = 0;
                        continue;
                    }
                    ++client.sent;
                }
                Pause(std::chrono::milliseconds(100));
            }
        });
    }
    ~ReconnectingTricklers()
    {
        done.store(true);
        thread.join();
    }
    ReconnectingTricklers(const ReconnectingTricklers&) = delete;
    ReconnectingTricklers& operator=(const ReconnectingTricklers&) = delete;

  private:
    struct Client {
        std::string from;
        std::unique_ptr<RawConnection> connection;
        // Offset in the request of the next byte to send; it moves on after a successful send and
        // returns to 0 with a new connection.
        std::size_t sent;
    };
    int port;
    std::vector<Client> clients;
    std::atomic<bool> done{false};
    std::thread thread;
};

// The most descriptors the program holds while the object lives, sampled every few milliseconds.
class DescriptorPeak {
  public:
    explicit DescriptorPeak(const std::function<double()>& count) : count(count), before(count())
    {
        // The first count is the starting maximum, so the peak is never below Before(), even if
        // the object is stopped before the thread has sampled.
        most.store(before);
        thread = std::thread([this] {
            while (!done.load()) {
                const double now = this->count();
                // The sampling thread is the sole writer once it runs, so a separate load and
                // store are enough to keep the maximum.
                if (now > most.load()) {
                    most.store(now);
                }
                Pause(std::chrono::milliseconds(5));
            }
        });
    }
    ~DescriptorPeak() { Stop(); }
    DescriptorPeak(const DescriptorPeak&) = delete;
    DescriptorPeak& operator=(const DescriptorPeak&) = delete;
    double Stop()
    {
        // Stop() may be called by hand and again by the destructor: after the first join the
        // thread is no longer joinable, and the second call just returns the same peak.
        if (thread.joinable()) {
            done.store(true);
            thread.join();
        }
        return most.load();
    }
    [[nodiscard]] double Before() const { return before; }

  private:
    // A reference, not a copy: the function passed in has to outlive this object, since the thread
    // calls it until Stop().
    const std::function<double()>& count;
    double before;
    std::atomic<double> most{-1};
    std::atomic<bool> done{false};
    std::thread thread;
};

// The bound that the program's descriptors stay under whatever arrives: its open client sockets, those
// shut down and not closed yet, and what it holds besides (the row's "before").
constexpr int kSocketBound = 512 + 72;

void AddDescriptorRow(const std::string& what, double before, double most)
{
    // The bound is 512 + 72 = 584 above the count taken before: with 20 descriptors before, the
    // row shows 604. A count that could not be read stays -1 and is not turned into a bound of
    // 583.
    AddText("most descriptors while " + what + " (before: " + Number(before, 0) + ")", Number(most, 0),
            Number(before < 0 ? -1 : before + kSocketBound, 0) + " (bound)",
            Ratio(most, before < 0 ? -1 : before + kSocketBound));
}

} // namespace

void MeasurePhoneUnderTricklers(const MeasuredProgram& program, int addresses)
{
    std::vector<double> alone;
    for (int i = 0; i < 20; ++i) {
        if (const double ms = PhonePostMs(program.port, program.token, "127.0.0.250"); ms >= 0) {
            alone.push_back(ms);
        }
        Pause(std::chrono::milliseconds(50));
    }
    DescriptorPeak descriptors(program.openDescriptors);
    test_support::PeakSampler peak(program.residentMiB);
    std::vector<double> phone;
    int unanswered = 0;
    {
        ReconnectingTricklers tricklers(program.port, addresses);
        // One second for the connections to be opened and start trickling before the phone's first
        // post.
        Pause(std::chrono::seconds(1));
        for (int i = 0; i < 40; ++i) {
            const double ms = PhonePostMs(program.port, program.token, "127.0.0.250");
            // The comma expression gives both branches an int. Unanswered posts do not enter the
            // percentiles, so the p99 row states their number beside the figure.
            ms < 0 ? ++unanswered : (phone.push_back(ms), 0);
            Pause(std::chrono::milliseconds(150));
        }
    }
    const double growth = peak.Growth();
    const double most = descriptors.Stop();
    const std::string what = std::to_string(addresses) + " addresses x 16 trickling";
    // Beside the phone alone in this run: a busy machine slows both alike.
    const double aloneP50 = Percentile(alone, 0.5);
    const double aloneP99 = Percentile(alone, 0.99);
    Add("phone POST p50 while " + what + " (ms)", Percentile(phone, 0.5), aloneP50, Number(aloneP50) + " (alone)");
    Add("phone POST p99 while " + what + " (ms), " + std::to_string(unanswered) + " of 40 unanswered",
        Percentile(phone, 0.99), aloneP99, Number(aloneP99) + " (alone; goal 1000)");
    Add("resident peak growth while " + what + " (MiB)", growth, 16, "16 (goal)");
    AddDescriptorRow(what, descriptors.Before(), most);
}

void MeasureQuit(const MeasuredProgram& program)
{
    // Stays in scope until the function returns, so its connection is still trickling while quit()
    // is timed.
    Tricklers trickler(program.port, 1, kTrickleHead);
    Pause(std::chrono::milliseconds(300));
    const double ms = program.quit();
    AddText("Quit while a client trickles: to the end of the process (ms)", ms < 0 ? "> 30000" : Number(ms),
            "500 (goal)", "");
}

void MeasureMisbehavingClients(MeasuredProgram& program)
{
    const int port = program.port;
    const int barePort = program.barePort;
    {
        // 64 << 20 is 67,108,864 bytes, and the head announces the same number, so this body is
        // huge but correctly declared.
        const std::size_t size = 64u << 20;
        const std::string head = "POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm +
                                 "Content-Length: " + std::to_string(size) + "\r\n\r\n";
        const auto mine = test_support::SendHuge(program.residentMiB, port, head, size, "", false);
        const auto theirs = test_support::SendHuge(program.bareResidentMiB, barePort, head, size, "", false);
        Add("64 MiB POST body, no token: resident peak growth (MiB)", mine.growthMiB, theirs.growthMiB);
        Add("64 MiB POST body, no token: to the answer (ms), status " + std::to_string(mine.status) + " / " +
                std::to_string(theirs.status),
            mine.ms, theirs.ms, "", 0);
    }
    {
        const std::string head = "POST /input?token=" + program.token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                 kForm + "Transfer-Encoding: chunked\r\n\r\n";
        // The bare server checks no token, so its head goes without one; the rest is the same.
        const std::string bareHead =
            "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm + "Transfer-Encoding: chunked\r\n\r\n";
        const auto mine = test_support::SendHuge(program.residentMiB, port, head, 32u << 20, "", true);
        const auto theirs =
            test_support::SendHuge(program.bareResidentMiB, barePort, bareHead, 32u << 20, "", true);
        Add("32 MiB chunked POST /input: resident peak growth (MiB), status " + std::to_string(mine.status) +
                " / " + std::to_string(theirs.status),
            mine.growthMiB, theirs.growthMiB);
    }
    {
        // The header line is left open here. SendHuge gets the 48 MiB as filler and "\r\n\r\n" as
        // the ending that would complete the head.
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ";
        const auto mine = test_support::SendHuge(program.residentMiB, port, head, 48u << 20, "\r\n\r\n", false);
        const auto theirs =
            test_support::SendHuge(program.bareResidentMiB, barePort, head, 48u << 20, "\r\n\r\n", false);
        Add("48 MiB header line: resident peak growth (MiB), status " + std::to_string(mine.status) + " / " +
                std::to_string(theirs.status),
            mine.growthMiB, theirs.growthMiB);
    }
    // Heads that the library would read otherwise than a plain reading (no token needed).
    for (const auto& [name, head] : std::vector<std::pair<std::string, std::string>>{
             {"' POST' (space before the method)",
              " POST /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm + "Content-Length: 67108864\r\n\r\n"},
             {"bare-LF Content-Length: 5",
              "POST /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm + "Content-Length: 5\n\r\n"}}) {
        // The same 64 MiB follow both heads: the first announces exactly that length, the second
        // announces 5 behind a line ended by a lone LF.
        const auto mine = test_support::SendHuge(program.residentMiB, port, head, 64u << 20, "", false);
        const auto theirs = test_support::SendHuge(program.bareResidentMiB, barePort, head, 64u << 20, "", false);
        Add("64 MiB after " + name + ": resident peak growth (MiB), status " + std::to_string(mine.status) +
                " / " + std::to_string(theirs.status),
            mine.growthMiB, theirs.growthMiB);
        Add("64 MiB after " + name + ": to the answer (ms)", mine.ms, theirs.ms, "", 0);
    }
    // 4 addresses make 64 connections and 40 make 640, so the second run tries for more than the
    // 512 client sockets counted in kSocketBound.
    MeasurePhoneUnderTricklers(program, 4);
    MeasurePhoneUnderTricklers(program, 40);
    {
        const double alone = PhonePostMs(port, program.token, "127.0.0.2");
        double crowded = -1;
        std::size_t open = 0;
        {
            Tricklers tricklers(port, 120, kTrickleHead);
            // The number that really opened goes into the row's name, as it may be below 120.
            open = tricklers.Count();
            Pause(std::chrono::milliseconds(500));
            crowded = PhonePostMs(port, program.token, "127.0.0.2");
        }
        AddText("POST from 127.0.0.2 while 127.0.0.1 trickles on " + std::to_string(open) + " connections (ms)",
                crowded < 0 ? "none in 60 s" : Number(crowded), Number(alone, 1) + " (alone)",
                Ratio(crowded, alone));
    }
    Pause(std::chrono::seconds(6)); // the tricklers' connections time out

    // STOP: with nothing open, with the page's idle keep-alive connection, and with tricklers too.
    const double stopAlone = program.stop();
    program.token = program.start();
    double stopKeepAlive = -1;
    {
        auto client = MakeClient(port, true);
        // The post leaves its keep-alive connection open, and `client` has to stay in scope while
        // stop() runs, or nothing would be open to measure.
        if (TimedPost(client, "/input?token=" + program.token, {{"text", ""}}) >= 0) {
            stopKeepAlive = program.stop();
        }
    }
    AddText("STOP with one idle keep-alive connection open (ms)", Shown(stopKeepAlive),
            Number(stopAlone, 1) + " (none open)", Ratio(stopKeepAlive, stopAlone));
    program.token = program.start();
    double stopCrowded = -1;
    {
        auto client = MakeClient(port, true);
        Tricklers tricklers(port, 8, kTrickleHead);
        if (TimedPost(client, "/input?token=" + program.token, {{"text", ""}}) >= 0) {
            stopCrowded = program.stop();
        }
    }
    AddText("STOP with a keep-alive and 8 trickling connections open (ms)", Shown(stopCrowded),
            Number(stopAlone, 1) + " (none open)", Ratio(stopCrowded, stopAlone));
    program.token = program.start();

    // STOP and at once START: how long the window thread answers nothing meanwhile, with nothing open
    // beside it, then with tricklers and a worker busy sending a large file to a client that reads none.
    const double stallAlone = program.stopThenStart(program.token);
    double stallBusy = -1;
    {
        test_support::WriteFile(program.webRoot / "bench-large.js", std::string(32u << 20, 'j'));
        Tricklers tricklers(port, 8, kTrickleHead);
        // Comes from an address of its own, apart from the tricklers on 127.0.0.1. Having the
        // status means the reply has begun, and the 32 MiB behind it are left unread while STOP is
        // pressed.
        RawConnection notReading(port, "127.0.0.3");
        if (notReading.Send("GET /bench-large.js?token=" + program.token +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") &&
            notReading.ReadStatus(std::chrono::seconds(30)) == 200) {
            stallBusy = program.stopThenStart(program.token);
        }
        std::filesystem::remove(program.webRoot / "bench-large.js");
    }
    AddText("STOP then START, busy worker and 8 trickling: window-thread stall (ms)", Number(stallBusy),
            Number(stallAlone, 1) + " (none open)", Ratio(stallBusy, stallAlone));
    MeasureQuit(program);
}

} // namespace bench
