// What sealing adds to a request on the PC: the real server in this process, one keep-alive connection
// over 127.0.0.1, plain and sealed POSTs of the connection check ("/key" without a key: the route refuses
// it with 400 and queues nothing) taken in turns, so that both see the same load. The page's side (sealing
// the request, opening the answer) is done outside the timed part. Printed by scripts/bench.sh.
#include "server/SimpleHttpServer.h"
#include "tests/CoreTestSupport.h"
#include "tests/SealedPage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

} // namespace

int main()
{
    CSimpleHttpServer server;
    const int port = test_support::FindFreePort();
    // Plain requests on: the plain POSTs are the baseline the sealed ones are measured against.
    if (!server.Start(nullptr, port, L"webroot", ServerOptions{.plainRequests = true}) ||
        !test_support::WaitUntil([&] { return server.GetState() == ServerState::Running; })) {
        std::printf("seal overhead: the server did not start: %s\n", server.GetLastErrorText().c_str());
        return 1;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string target = "/key?token=" + server.GetToken();
    const char* form = "application/x-www-form-urlencoded";
    test_support::SealedPage page(server.GetKeyText());
    auto opened = client.Post(target, "s=" + page.OpenRequest("/key"), form);
    if (!opened || !page.TakeOpenAnswer("/key", opened->body)) {
        std::printf("seal overhead: no session\n");
        return 1;
    }
    std::vector<double> plain;
    std::vector<double> sealed;
    int failures = 0;
    for (int i = 0; i < 2400; ++i) {
        const bool seal = i % 2 == 1;
        std::uint64_t counter = 0;
        const std::string body = seal ? "s=" + page.Seal("/key", "probe=1", counter) : std::string("probe=1");
        const auto start = Clock::now();
        auto result = client.Post(target, body, form);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        int status = 0;
        std::string answer;
        const bool ok =
            result && (seal ? result->status == 200 &&
                                  page.OpenAnswer("/key", result->body, counter, status, answer) && status == 400
                            : result->status == 400);
        if (!ok) {
            ++failures;
        } else if (i >= 400) { // the first ones warm the connection, the caches and the workers
            (seal ? sealed : plain).push_back(ms);
        }
    }
    server.Stop();
    const double p50 = Percentile(sealed, 0.5) - Percentile(plain, 0.5);
    const double p99 = Percentile(sealed, 0.99) - Percentile(plain, 0.99);
    std::printf("  POST /key, plain: p50 %.3f ms, p99 %.3f ms (%zu requests)\n", Percentile(plain, 0.5),
                Percentile(plain, 0.99), plain.size());
    std::printf("  POST /key, sealed: p50 %.3f ms, p99 %.3f ms (%zu requests)\n", Percentile(sealed, 0.5),
                Percentile(sealed, 0.99), sealed.size());
    std::printf("  sealing adds: p50 %+.3f ms, p99 %+.3f ms (goal: at most 0.3 ms); %d failed requests\n", p50,
                p99, failures);
    return failures == 0 ? 0 : 1;
}
