/*
 * Turns timings into a printed table of figures, and sends the HTTP requests some of those timings
 * come from. A timed request yields milliseconds, or -1 when it fails; Percentile and CountAtLeast
 * condense such lists, and Add or AddText stores the formatted result as a row in one process-wide
 * list. PrintTable writes that list out, so it belongs after the last row. The list has no lock,
 * so rows must come from one thread at a time; the threads started by Throughput never touch it.
 */
#include "tests/tools/BenchCommon.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

namespace bench {

double Ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Percentile(std::vector<double> values, double fraction)
{
    // Must come first: on an empty vector the unsigned size() - 1 below would wrap round to a huge
    // index.
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cast rounds to the nearest index. Four values at 0.5 give 1.5 + 0.5 =
    // 2, the upper of the two middle ones; nothing is interpolated.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

int CountAtLeast(const std::vector<double>& values, double limit)
{
    return static_cast<int>(std::count_if(values.begin(), values.end(), [&](double v) { return v >= limit; }));
}

std::string Letters(std::size_t count, char first)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Adds 0 to 25 to the first character: from 'a', index 25 gives 'z' and index 26 is 'a'
        // again.
        text.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
    }
    return text;
}

// ---- the table of figures ----

namespace {

struct Row {
    std::string figure;
    std::string vantoro;
    std::string other;
    std::string ratio;
};

std::vector<Row>& Rows()
{
    // Created on the first call and shared by all later ones; the rows keep the order they were
    // added in, which is the order they are printed in.
    static std::vector<Row> rows;
    return rows;
}

} // namespace

std::string Number(double value, int decimals)
{
    if (value < 0) {
        return "n/a";
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string Ratio(double value, double baseline)
{
    // A zero baseline counts as unmeasured too, which keeps the division below defined. A zero
    // value over a positive baseline still gives "0.00x".
    if (value < 0 || baseline <= 0) {
        return "n/a";
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.2fx", value / baseline);
    return text;
}

void Add(const std::string& figure, double vantoro, double other, const std::string& otherNote, int decimals)
{
    // The note replaces only the text shown for the baseline; the ratio still comes from the
    // number in other, so callers with a note must pass both.
    AddText(figure, Number(vantoro, decimals), otherNote.empty() ? Number(other, decimals) : otherNote,
            Ratio(vantoro, other));
}

void AddText(const std::string& figure, const std::string& vantoro, const std::string& other,
             const std::string& ratio)
{
    Rows().push_back({figure, vantoro, other, ratio});
    std::printf("  %s: %s / %s\n", figure.c_str(), vantoro.c_str(), other.c_str());
    std::fflush(stdout);
}

void PrintTable()
{
    std::printf("\n%-58s %16s %22s %9s\n", "figure", "Vantoro", "baseline", "ratio");
    for (const Row& row : Rows()) {
        // The widths must match the heading's above. They pad but do not cut, so a text longer
        // than its column pushes the rest of its row to the right.
        std::printf("%-58s %16s %22s %9s\n", row.figure.c_str(), row.vantoro.c_str(), row.other.c_str(),
                    row.ratio.c_str());
    }
    std::fflush(stdout);
}

void AddRequestToCharacter(const std::vector<double>& input, const std::vector<double>& key)
{
    Add("request to character, /input p50 (ms)", Percentile(input, 0.5), Percentile(key, 0.5),
        Number(Percentile(key, 0.5), 2) + " (/key)", 2);
    Add("request to character, /input p99 (ms)", Percentile(input, 0.99), Percentile(key, 0.99),
        Number(Percentile(key, 0.99), 2) + " (/key)", 2);
}

void AddPointerMove(const std::vector<double>& viaServer, const std::vector<double>& direct,
                    const std::string& directNote)
{
    Add("pointer move: request to cursor moved p50 (ms)", Percentile(viaServer, 0.5), Percentile(direct, 0.5),
        Number(Percentile(direct, 0.5), 2) + " (" + directNote + ")", 2);
    Add("pointer move: request to cursor moved p99 (ms)", Percentile(viaServer, 0.99), Percentile(direct, 0.99),
        Number(Percentile(direct, 0.99), 2) + " (" + directNote + ")", 2);
}

void AddTypingPace(double firstToLastMs)
{
    // 1,000 characters have 999 gaps between first and last, hence 999 x 5 ms = 4995. A measured
    // 5994 ms would show as 1.20x.
    Add("1,000 characters by SendInput, first to last (ms)", firstToLastMs, 5.0 * 999, "4995.0 (5 ms x n)");
}

void AddPaste(const std::vector<double>& toPaste, const std::vector<double>& targetOwn, const std::string& ownNote,
              const std::vector<double>& toText, int complete)
{
    Add("8,000 characters pasted: request to Ctrl+V at target (ms)", Percentile(toPaste, 0.5),
        Percentile(targetOwn, 0.5), Number(Percentile(targetOwn, 0.5)) + " (" + ownNote + ")");
    // There is no baseline here, so its column carries the count of complete runs and the ratio
    // stays blank. The 3 is fixed text: callers must make exactly three runs.
    AddText("8,000 characters pasted: request to text in EDIT (ms)", Number(Percentile(toText, 0.5)),
            std::to_string(complete) + "/3 complete", "");
}

void AddTwoPastes(const std::vector<double>& times, int complete)
{
    AddText("2 x 5,000 characters pasted back to back (ms, complete)", Number(Percentile(times, 0.5)),
            std::to_string(complete) + "/5 complete", "");
}

void AddIdleCpu(double percent, double barePercent, bool windowHidden)
{
    Add(windowHidden ? "idle CPU, server running, window hidden (%)"
                     : "idle CPU, server running, window shown (%)",
        percent, barePercent, "", 2);
}

void AddResidentMemory(double atStart, double bareAtStart, double atEnd, double bareAtEnd)
{
    Add("resident memory after start (MiB)", atStart, bareAtStart);
    Add("resident memory at the end (MiB)", atEnd, bareAtEnd);
}

// ---- HTTP ----

std::string Server::Path(const char* route) const
{
    // Appends the token as the first query parameter and without escaping, so the route must not
    // hold a query of its own.
    return token.empty() ? route : std::string(route) + "?token=" + token;
}

httplib::Client MakeClient(int port, bool keepAlive)
{
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(keepAlive);
    // The client writes headers and body apart; with Nagle on this side every POST would wait ~40 ms for
    // the server's delayed acknowledgement, whatever the server does. Browsers do not wait like that.
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(std::chrono::seconds(60));
    client.set_read_timeout(std::chrono::seconds(60));
    return client;
}

double TimedPost(httplib::Client& client, const std::string& path, const httplib::Params& params)
{
    const auto start = Clock::now();
    auto result = client.Post(path.c_str(), params);
    const double ms = Ms(Clock::now() - start);
    // The result is empty when no response arrived, so it is tested before its status is read. Any
    // status but 200 also counts as failed.
    return result && result->status == 200 ? ms : -1;
}

std::vector<double> PostsOnOneConnection(const Server& server, int count)
{
    // One client serves the whole loop, so only the first request has to open a connection, unless
    // the server closes it in between.
    auto client = MakeClient(server.port, true);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(TimedPost(client, server.Path("/input"), {{"text", ""}}));
    }
    return times;
}

std::vector<double> PostsOnFreshConnections(const Server& server, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        // A new client each round forces a new connection. It is opened inside the Post call, so
        // its cost is part of the measured time.
        auto client = MakeClient(server.port, false);
        times.push_back(TimedPost(client, server.Path("/input"), {{"text", ""}}));
    }
    return times;
}

std::vector<double> PageGets(const Server& server, int count)
{
    auto client = MakeClient(server.port, true);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        auto result = client.Get(server.Path("/").c_str());
        times.push_back(result && result->status == 200 ? Ms(Clock::now() - start) : -1);
    }
    return times;
}

double Throughput(const Server& server, int clients, int each)
{
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            // Each thread needs its own client, because requests through a shared one would wait
            // for each other.
            auto client = MakeClient(server.port, true);
            for (int i = 0; i < each; ++i) {
                if (TimedPost(client, server.Path("/input"), {{"text", ""}}) >= 0) {
                    ++done;
                }
            }
        });
    }
    for (auto& thread : threads) {
        // Joining comes before done is read, and keeps the locals the threads hold by reference
        // alive until they finish.
        thread.join();
    }
    // Only successful posts count, but the time covers the whole run, thread start included: 800
    // successes in 2,000 ms give 400 per second.
    return done.load() / (Ms(Clock::now() - start) / 1000.0);
}

void MeasureRequests(const Server& app, const Server& baseline)
{
    for (const auto& [name, count] : {std::pair{"keep-alive", 300}, std::pair{"fresh connections", 200}}) {
        // The name is a plain character pointer, so it is made a string to compare the text and
        // not the address.
        const bool keepAlive = std::string(name) == "keep-alive";
        const auto mine = keepAlive ? PostsOnOneConnection(app, count) : PostsOnFreshConnections(app, count);
        const auto theirs =
            keepAlive ? PostsOnOneConnection(baseline, count) : PostsOnFreshConnections(baseline, count);
        Add(std::string("POST /input ") + name + " p50 (ms)", Percentile(mine, 0.5), Percentile(theirs, 0.5), "",
            2);
        // For 300 posts the p99 is sorted index 296 (0.99 x 299 + 0.5 = 296.51, cut down), which
        // leaves three slower ones; for 200 it is index 197, leaving two.
        Add(std::string("POST /input ") + name + " p99 (ms)", Percentile(mine, 0.99), Percentile(theirs, 0.99), "",
            2);
        Add(std::string("POST /input ") + name + " requests >= 30 ms (of " + std::to_string(count) + ")",
            CountAtLeast(mine, 30), CountAtLeast(theirs, 30), "", 0);
    }
    {
        const auto mine = PageGets(app, 100);
        const auto theirs = PageGets(baseline, 100);
        Add("GET / (page, keep-alive) p50 (ms)", Percentile(mine, 0.5), Percentile(theirs, 0.5), "", 2);
    }
    Add("8-client throughput, POST /input (requests/s)", Throughput(app, 8, 100), Throughput(baseline, 8, 100), "",
        0);
}

} // namespace bench
