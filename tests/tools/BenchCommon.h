// What the two benchmark drivers (Windows and Linux) have in common: timed HTTP requests, their
// statistics, and the table of figures. scripts/bench.sh reads the table by column position and joins the
// two programs' tables by figure name, so the names, their order and the widths must stay as they are.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration duration);

// The value at a fraction (0.5: the median) of the sorted values, -1 when there are none.
double Percentile(std::vector<double> values, double fraction);
int CountAtLeast(const std::vector<double>& values, double limit);

// `count` letters from `first` onwards, round the alphabet again and again.
std::string Letters(std::size_t count, char first);

// ---- the table of figures ----

// A figure with that many decimals, "n/a" when it was not measured (negative).
std::string Number(double value, int decimals = 1);
// "1.25x", "n/a" when either side was not measured.
std::string Ratio(double value, double baseline);

// A row: Vantoro's figure, the baseline's (or a note in its place) and their ratio. Each row is also
// printed as it comes, so that a run cut short still shows what it measured.
void Add(const std::string& figure, double vantoro, double other, const std::string& otherNote = "",
         int decimals = 1);
void AddText(const std::string& figure, const std::string& vantoro, const std::string& other,
             const std::string& ratio);
void PrintTable();

// The rows both drivers print, from times each measures its own way. The Linux table is joined with the
// Windows one by these names.

// From a POST leaving here to the key it typed reaching this process's window: one character by
// POST /input beside the right arrow by POST /key.
void AddRequestToCharacter(const std::vector<double>& input, const std::vector<double>& key);
// From a one-move POST /pointer leaving here to the pointer seen moved, beside the same move injected
// here (`directNote` says how).
void AddPointerMove(const std::vector<double>& viaServer, const std::vector<double>& direct,
                    const std::string& directNote);
// First to last of 1,000 characters typed from one text, beside the 5 ms a key the typing paces to.
void AddTypingPace(double firstToLastMs);
// 8,000 characters pasted: to the Ctrl+V at the target beside the target's own paste (`ownNote` names
// it), and to all of the text, with how many of 3 runs brought all of it.
void AddPaste(const std::vector<double>& toPaste, const std::vector<double>& targetOwn, const std::string& ownNote,
              const std::vector<double>& toText, int complete);
// 2 x 5,000 characters sent as the page sends one long paste, with how many of 5 runs brought all of it.
void AddTwoPastes(const std::vector<double>& times, int complete);
void AddIdleCpu(double percent, double barePercent, bool windowHidden);
void AddResidentMemory(double atStart, double bareAtStart, double atEnd, double bareAtEnd);

// ---- HTTP ----

struct Server {
    int port;
    std::string token; // empty for the bare server
    [[nodiscard]] std::string Path(const char* route) const;
};

httplib::Client MakeClient(int port, bool keepAlive);

// One POST's time in ms (-1 when it failed).
double TimedPost(httplib::Client& client, const std::string& path, const httplib::Params& params);

std::vector<double> PostsOnOneConnection(const Server& server, int count);
std::vector<double> PostsOnFreshConnections(const Server& server, int count);
std::vector<double> PageGets(const Server& server, int count);
// Requests answered per second, `clients` keep-alive connections each posting `each` times at once.
double Throughput(const Server& server, int clients, int each);

// The figures of plain requests, the program beside the bare server: empty texts, so that nothing piles up
// to be typed.
void MeasureRequests(const Server& app, const Server& baseline);

} // namespace bench
