// The portable half of tests/CoreTestSupport.h: the HTTP client, raw replies and what a raw connection
// reads, memory sampling, huge requests, waiting, files and temporary folders. The platform halves:
// tests/TestSupport.cpp (Windows), tests/linux/test_linux_core_support.cpp (Linux).
#include "tests/CoreTestSupport.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace test_support {

namespace {

// A request that got no response at all gives a default HttpReply, so callers test the reply and
// need no separate error path.
HttpReply ReplyOf(const httplib::Result& result)
{
    HttpReply reply;
    if (!result) {
        return reply;
    }
    reply.status = result->status;
    reply.body = result->body;
    if (result->has_header("Content-Type")) {
        reply.contentType = result->get_header_value("Content-Type");
    }
    return reply;
}

// URL encoding is off so that the target goes out exactly as the test wrote it, escapes and
// malformed parts included. Each request makes its own client and connection.
httplib::Client MakeClient(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    client.set_keep_alive(false);
    client.set_connection_timeout(std::chrono::seconds(20));
    client.set_read_timeout(std::chrono::seconds(30));
    client.set_write_timeout(std::chrono::seconds(30));
    return client;
}

std::string LowerCase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The message is recorded before its handler runs, so a handler that asks Count or Values already
// finds it included.
void MessageWindow::Deliver(unsigned message, int value)
{
    ++counts[message];
    values[message].push_back(value);
    const auto handler = handlers.find(message);
    // An empty function may have been stored through OnMessage to switch a handler off; calling it
    // would throw.
    if (handler != handlers.end() && handler->second) {
        handler->second();
    }
}

int MessageWindow::Count(unsigned message) const
{
    const auto found = counts.find(message);
    return found == counts.end() ? 0 : found->second;
}

std::vector<int> MessageWindow::Values(unsigned message) const
{
    const auto found = values.find(message);
    return found == values.end() ? std::vector<int>{} : found->second;
}

void MessageWindow::OnMessage(unsigned message, std::function<void()> handler)
{
    handlers[message] = std::move(handler);
}

HttpReply HttpTestClient::Get(const std::string& target) const
{
    auto client = MakeClient(port);
    return ReplyOf(client.Get(target.c_str()));
}

HttpReply HttpTestClient::Head(const std::string& target) const
{
    auto client = MakeClient(port);
    return ReplyOf(client.Head(target.c_str()));
}

HttpReply HttpTestClient::PostForm(const std::string& target, const std::string& body) const
{
    auto client = MakeClient(port);
    return ReplyOf(client.Post(target.c_str(), body, "application/x-www-form-urlencoded"));
}

// The status is the three characters after the first space: in "HTTP/1.1 403 Forbidden" the space
// is at 8, so 9 to 11 give 403. The body is kept as received, with any chunk framing still in it.
HttpReply ParseRawReply(const std::string& raw)
{
    HttpReply reply;
    // "HTTP/1.1 403 Forbidden\r\n" headers "\r\n\r\n" body
    const auto headerEnd = raw.find("\r\n\r\n");
    if (raw.compare(0, 5, "HTTP/") != 0 || headerEnd == std::string::npos) {
        return reply;
    }
    const auto space = raw.find(' ');
    reply.status = std::stoi(raw.substr(space + 1, 3));
    reply.body = raw.substr(headerEnd + 4);
    std::size_t lineStart = raw.find("\r\n") + 2;
    // The last header's line break is the one at headerEnd, so each search for a line end
    // succeeds. Without headers lineStart is already headerEnd + 2 and the loop is skipped.
    while (lineStart < headerEnd) {
        const auto lineEnd = raw.find("\r\n", lineStart);
        const std::string line = raw.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string::npos && LowerCase(line.substr(0, colon)) == "content-type") {
            const auto valueStart = line.find_first_not_of(' ', colon + 1);
            reply.contentType = valueStart == std::string::npos ? "" : line.substr(valueStart);
        }
        lineStart = lineEnd + 2;
    }
    return reply;
}

// Works on bytes, so a space becomes %20 and a two-byte UTF-8 character two escapes. The unsigned
// type keeps c >> 4 within 0 to 15, the range of kHex.
std::string UrlEncode(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

RawConnection::~RawConnection()
{
    Close();
}

// Reads until the status line is complete; what arrived stays in received, so a second call
// answers at once. Returns 0 when the time runs out or the connection ends before a full line has
// come.
int RawConnection::ReadStatus(std::chrono::milliseconds wait)
{
    const auto end = std::chrono::steady_clock::now() + wait;
    while (received.find("\r\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ReceiveSome(left) < 0) {
            break;
        }
    }
    if (received.compare(0, 5, "HTTP/") != 0 || received.find("\r\n") == std::string::npos) {
        return 0;
    }
    return std::atoi(received.c_str() + received.find(' ') + 1);
}

// Arriving data does not end the wait: it reads on until ReceiveSome turns negative, within the
// same overall deadline.
bool RawConnection::WaitClosed(std::chrono::milliseconds wait)
{
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (ReceiveSome(left) < 0) {
            return true;
        }
    }
}

// The parameter is moved from, so the first measurement goes through this->residentMiB; that
// member therefore has to be initialized before base.
PeakSampler::PeakSampler(std::function<double()> residentMiB)
    : residentMiB(std::move(residentMiB)), base(this->residentMiB())
{
    peak.store(base); // what it was, should the sending end before the first sample
    thread = std::thread([this] {
        while (!done.load()) {
            const double now = this->residentMiB();
            if (now > peak.load()) {
                peak.store(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

PeakSampler::~PeakSampler()
{
    (void)Growth();
}

// Ends the sampling, and may be called again, since the thread is joined only once; the destructor
// relies on that. A base of 40 and a peak of 55 give 15, a negative measurement gives -1.
double PeakSampler::Growth()
{
    done.store(true);
    if (thread.joinable()) {
        thread.join();
    }
    return base < 0 || peak.load() < 0 ? -1 : std::max(0.0, peak.load() - base);
}

// Sending has its own thread because the server may answer before it has read everything, and the
// status must be read meanwhile. The sampler starts before the sender, so its base leaves the
// request out.
HugeResult SendHuge(const std::function<double()>& residentMiB, int port, const std::string& prefix,
                    std::size_t filler, const std::string& suffix, bool chunked)
{
    HugeResult result;
    RawConnection connection(port);
    if (!connection.Connected()) {
        return result;
    }
    PeakSampler sampler(residentMiB);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const std::string piece(1 << 16, 'a');
        // The piece is 1 << 16 = 65536 bytes, which is 10000 in hex, the size line of a chunk.
        // Both must change together.
        const std::string framed = chunked ? "10000\r\n" + piece + "\r\n" : piece;
        bool open = !stop.load() && connection.Send(prefix);
        // Whole pieces are sent, so the filler is rounded up: 100000 asks for two pieces, 131072
        // bytes.
        for (std::size_t sent = 0; open && sent < filler; sent += piece.size()) {
            open = !stop.load() && connection.Send(framed);
        }
        if (open && !stop.load()) {
            (void)connection.Send(chunked ? "0\r\n\r\n" + suffix : suffix);
        }
    });
    result.status = connection.ReadStatus(std::chrono::seconds(120));
    if (result.status != 0) {
        result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // The order matters: stop keeps the sender from starting another piece, Shutdown is there to
    // end a Send that is blocked on a full connection, and only then can join be expected to
    // return.
    stop.store(true);
    connection.Shutdown();
    sender.join();
    result.growthMiB = sampler.Growth();
    return result;
}

HugeResult SendHuge(int port, const std::string& prefix, std::size_t filler, const std::string& suffix,
                    bool chunked)
{
    return SendHuge([] { return ResidentMiB(); }, port, prefix, filler, suffix, chunked);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows here as well, so the test stops at its setup instead of later at a
    // missing file.
    if (!output) {
        throw std::runtime_error("writing a test file failed");
    }
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream input(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << input.rdbuf();
    return bytes.str();
}

TempFolder::TempFolder()
{
    static std::atomic<int> counter{0};
    static const std::string run = [] {
        std::random_device random;
        return std::to_string(random()) + "-" + std::to_string(random());
    }();
    for (;;) {
        path = std::filesystem::temp_directory_path() /
               ("vantoro-test-" + run + "-" + std::to_string(counter.fetch_add(1)));
        // False means that the folder already exists, perhaps from another run; the loop then
        // tries the next number instead of sharing it. Other failures throw.
        if (std::filesystem::create_directories(path)) {
            break;
        }
    }
}

// The error code overload does not throw, so a folder that cannot be removed is left behind
// without ending the test program.
TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// An absolute path given as relative would replace the temporary folder in the join, and the file
// would land outside it.
std::filesystem::path TempFolder::Write(const std::filesystem::path& relative, const std::string& bytes) const
{
    const std::filesystem::path file = path / relative;
    WriteFile(file, bytes);
    return file;
}

std::filesystem::path TempFolder::MakeFolder(const std::filesystem::path& relative) const
{
    const std::filesystem::path folder = path / relative;
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace test_support
