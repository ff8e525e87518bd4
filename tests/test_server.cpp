// The remote input server through real HTTP requests on 127.0.0.1: token, input routes, static files,
// the queues and their messages, and the lifecycle of the listening thread.
#include "server/SimpleHttpServer.h"

#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "server/SimpleHttpServerTesting.h"
#include "server/WorkerPool.h"
#include "tests/CoreTestSupport.h"
#include "tests/SealedPage.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace test_support;

// Readable failure messages for the queued items.
void PrintTo(const KeyPress& key, std::ostream* out)
{
    *out << key.virtualKey;
    if (key.modifiers != 0) {
        *out << " with " << ModifierNames(key.modifiers);
    }
    if (key.repeat != 1) {
        *out << " x" << key.repeat;
    }
}

void PrintTo(const PointerEvent& event, std::ostream* out)
{
    *out << PointerEventText(event);
}

namespace {

const std::string kPeer = "[127.0.0.1] ";
const std::string kPageBytes = "<!doctype html><title>Vantoro</title><p>page</p>\n";
// Bytes that a text-mode read would change: CR LF, Ctrl+Z (end of file for the C runtime), NUL, high bytes.
constexpr char kPngLiteral[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe";
const std::string kPngBytes(kPngLiteral, sizeof kPngLiteral - 1);

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// "c1-7": client 1, text 7. Built by appending (GCC 12 warns wrongly on literal + temporary string).
std::string ClientText(int client, int number)
{
    std::string text = "c";
    text += std::to_string(client);
    text += '-';
    if (number >= 0) {
        text += std::to_string(number);
    }
    return text;
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The program's window side of the hand-over: each message takes exactly one item, as the main window
// does, so that "one message per item" shows as "no message found its queue empty, nothing left over".
class ServerHarness {
  public:
    ServerHarness() : server(std::make_unique<CSimpleHttpServer>())
    {
        window.OnMessage(WM_APP_SERVER_LOG, [this] { Take(&CSimpleHttpServer::PopLog, logs); });
        window.OnMessage(WM_APP_INPUT_TEXT, [this] { Take(&CSimpleHttpServer::PopText, texts); });
        window.OnMessage(WM_APP_INPUT_KEY, [this] { Take(&CSimpleHttpServer::PopKey, keys); });
        window.OnMessage(WM_APP_INPUT_POINTER, [this] { Take(&CSimpleHttpServer::PopPointer, pointers); });
    }

    int Statuses() const { return window.Count(WM_APP_SERVER_STATUS); }

    // Starts, waits for the listening thread's two notifications (Starting, Running), and makes sure
    // that the accept loop answers: Running is also passed on the way to Error after a failed bind. A
    // path outside the routes gets the library's answer and leaves no trace in the queues.
    bool StartRunning(int port, const std::wstring& webRoot, ServerOptions options = {})
    {
        const int before = Statuses();
        if (!server->Start(window.Handle(), port, webRoot, options)) {
            return false;
        }
        return PumpUntil([&] { return Statuses() >= before + 2 && server->GetState() == ServerState::Running; }) &&
               HttpTestClient(port).Get("/probe.HTML").status == 404 && server->GetState() == ServerState::Running;
    }

    // What the window received since the last call; the pending messages are handled first.
    std::vector<std::string> TakeLogs()
    {
        PumpPending();
        return std::exchange(logs, {});
    }
    std::vector<std::string> TakeTexts()
    {
        PumpPending();
        return std::exchange(texts, {});
    }
    std::vector<KeyPress> TakeKeys()
    {
        PumpPending();
        return std::exchange(keys, {});
    }
    std::vector<std::vector<PointerEvent>> TakePointers()
    {
        PumpPending();
        return std::exchange(pointers, {});
    }

    // Every message found its item and no item is left without a message.
    void ExpectQueuesMatchMessages()
    {
        PumpPending();
        EXPECT_EQ(emptyPops, 0);
        if (server) {
            std::string line;
            KeyPress key;
            std::vector<PointerEvent> events;
            EXPECT_FALSE(server->PopLog(line)) << "left over: " << line;
            EXPECT_FALSE(server->PopText(line)) << "left over: " << line;
            EXPECT_FALSE(server->PopKey(key)) << "left over: " << key.virtualKey;
            EXPECT_FALSE(server->PopPointer(events)) << "left over: " << events.size() << " pointer events";
        }
    }

    MessageWindow window;
    std::unique_ptr<CSimpleHttpServer> server;
    std::vector<std::string> logs;
    std::vector<std::string> texts;
    std::vector<KeyPress> keys;
    std::vector<std::vector<PointerEvent>> pointers;
    int emptyPops = 0;

  private:
    template <typename Item> void Take(bool (CSimpleHttpServer::*pop)(Item&), std::vector<Item>& into)
    {
        Item item{};
        if (server && (server.get()->*pop)(item)) {
            into.push_back(std::move(item));
        } else {
            ++emptyPops;
        }
    }
};

// A web root with one file of each kind, and a file beside it that no request may reach.
class WebRoot {
  public:
    WebRoot()
    {
        folder.Write("x.html", "outside the web root");
        folder.Write("webroot/vantoro.html", kPageBytes);
        folder.Write("webroot/x.html", "inside");
        folder.Write("webroot/style.css", "body{}");
        folder.Write("webroot/image.png", kPngBytes);
        folder.Write("webroot/photo.jpg", "jpg");
        folder.Write("webroot/pic.webp", "webp");
        folder.Write("webroot/.css", "only a dot");
        folder.Write("webroot/empty.js", "");
        folder.Write("webroot/a..b.html", "dots inside a name");
        folder.Write("webroot/sp ace.html", "space");
        folder.Write("webroot/settings.toml", "secret = 1");
        folder.Write("webroot/sub/app.js", "console.log(1);");
        folder.MakeFolder("webroot/folder.html");
#ifndef _WIN32
        // Opening a named pipe for reading waits for a writer; a served name must never block a worker.
        if (::mkfifo((folder.Path() / "webroot/pipe.html").c_str(), 0644) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
#endif
    }
    std::wstring Path() const { return (folder.Path() / L"webroot").wstring(); }

  private:
    TempFolder folder;
};

// Serves a web root on a free port for the length of one test.
class RunningServerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        port = FindFreePort();
        ASSERT_TRUE(harness.StartRunning(port, webRoot.Path(), options)) << harness.server->GetLastErrorText();
        token = harness.server->GetToken();
        harness.TakeLogs();
        harness.window.ResetCounts();
    }
    void TearDown() override
    {
        if (harness.server) {
            harness.ExpectQueuesMatchMessages();
            harness.server->Stop();
        }
    }

    std::string WithToken(const std::string& text) const
    {
        return Replace(Replace(text, "{TOKEN}", UpperCase(token)), "{token}", token);
    }

    // Most tests here speak to the routes in plain requests, as scripts do with "[server] plain_requests =
    // true"; those of the default settings turn this off in their constructor.
    ServerOptions options{.plainRequests = true};
    WebRoot webRoot;
    ServerHarness harness;
    int port = 0;
    std::string token;
};

// ---------------------------------------------------------------------------------------------------
// Input routes and the token

struct InputCase {
    const char* name;
    std::string method; // "POST" with a url-encoded body, or "GET"
    std::string target; // {token} / {TOKEN}: the current token, lower / upper case
    std::string body;
    int status;
    std::string replyBody;
    std::optional<std::string> contentType;
    std::vector<std::string> logs;
    std::vector<std::string> texts;
    std::vector<KeyPress> keys;
    std::vector<std::vector<PointerEvent>> pointers = {};
};

const std::string kInputLine = kPeer + "POST /input text=";
const std::string kKeyLine = kPeer + "POST /key vk=";
const std::string kPointerLine = kPeer + "POST /pointer ";
const std::string k400Line = "http 400 Bad Request";
const std::optional<std::string> kNoType;
const std::optional<std::string> kPlain = std::string("text/plain");
const std::optional<std::string> kHtml = std::string("text/html");
const std::string k400Body = "Vantoro http 400 error";

PointerEvent Move(int dx, int dy)
{
    PointerEvent event;
    event.kind = PointerEventKind::Move;
    event.dx = dx;
    event.dy = dy;
    return event;
}

PointerEvent Button(PointerButton button, PointerAction action)
{
    PointerEvent event;
    event.kind = PointerEventKind::Button;
    event.button = button;
    event.action = action;
    return event;
}

PointerEvent Wheel(int notches, bool horizontal = false)
{
    PointerEvent event;
    event.kind = horizontal ? PointerEventKind::HorizontalWheel : PointerEventKind::Wheel;
    event.notches = notches;
    return event;
}

// The modifiers of "mods" going down (or up) around the request's buttons and wheel turns.
PointerEvent Mods(std::uint8_t modifiers, PointerAction action)
{
    PointerEvent event;
    event.kind = PointerEventKind::Modifiers;
    event.modifiers = modifiers;
    event.action = action;
    return event;
}

// n events "move:i,1" in one body, and what they queue.
std::string ManyMoves(int n)
{
    std::string body;
    for (int i = 0; i < n; ++i) {
        body += (i == 0 ? "ev=move:" : "&ev=move:") + std::to_string(i) + ",1";
    }
    return body;
}

std::vector<PointerEvent> ManyMoveEvents(int n)
{
    std::vector<PointerEvent> events;
    for (int i = 0; i < n; ++i) {
        events.push_back(Move(i, 1));
    }
    return events;
}

constexpr auto kLeft = PointerButton::Left;
constexpr auto kRight = PointerButton::Right;
constexpr auto kMiddle = PointerButton::Middle;
constexpr auto kClick = PointerAction::Click;
constexpr auto kDown = PointerAction::Down;
constexpr auto kUp = PointerAction::Up;

// One row per line, as a table.
// clang-format off
const InputCase kInputCases[] = {
    {"TextAccepted", "POST", "/input?token={token}&text=hello", "", 200, "", kNoType, {kInputLine + "hello"}, {"hello"}, {}},
    {"TextInBodyTokenInQuery", "POST", "/input?token={token}", "text=hi%20there", 200, "", kNoType, {kInputLine + "hi there"}, {"hi there"}, {}},
    {"TokenOnlyInBody", "POST", "/input", "token={token}&text=abc", 200, "", kNoType, {kInputLine + "abc"}, {"abc"}, {}},
    {"EmptyText", "POST", "/input?token={token}&text=", "", 200, "", kNoType, {kInputLine}, {""}, {}},
    {"PlusIsSpace", "POST", "/input?token={token}", "text=a+b", 200, "", kNoType, {kInputLine + "a b"}, {"a b"}, {}},
    {"BytesUnchanged", "POST", "/input?token={token}", "text=" + UrlEncode("\xc3\xa9\r\nx\x01"), 200, "", kNoType,
     {kInputLine + "\xc3\xa9\r\nx\x01"}, {"\xc3\xa9\r\nx\x01"}, {}},
    {"TextTwiceFirstCounts", "POST", "/input?token={token}&text=one&text=two", "", 200, "", kNoType, {kInputLine + "one"}, {"one"}, {}},
    {"MissingText", "POST", "/input?token={token}", "", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"NoToken", "POST", "/input?text=x", "", 403, "Forbidden", kPlain, {}, {}, {}},
    {"EmptyToken", "POST", "/input?token=&text=x", "", 403, "Forbidden", kPlain, {}, {}, {}},
    {"WrongToken", "POST", "/input?token=00000000000000000000000000000000&text=x", "", 403, "Forbidden", kPlain, {}, {}, {}},
    {"UpperCaseToken", "POST", "/input?token={TOKEN}&text=x", "", 403, "Forbidden", kPlain, {}, {}, {}},
    {"TokenWithExtraCharacter", "POST", "/input?token={token}0&text=x", "", 403, "Forbidden", kPlain, {}, {}, {}},
    {"TokenTwiceFirstRight", "POST", "/input?token={token}&token=bad&text=x", "", 200, "", kNoType, {kInputLine + "x"}, {"x"}, {}},
    {"TokenTwiceFirstWrong", "POST", "/input?token=bad&token={token}&text=x", "", 403, "Forbidden", kPlain, {}, {}, {}},
    {"WrongTokenInQueryRightInBody", "POST", "/input?token=bad", "token={token}&text=x", 403, "Forbidden", kPlain, {}, {}, {}},
    {"MissingTokenOnMissingText", "POST", "/input", "", 403, "Forbidden", kPlain, {}, {}, {}},

    {"KeyEnter", "POST", "/key?token={token}", "vk=13", 200, "", kNoType, {kKeyLine + "13(ENTER)"}, {}, {13}},
    {"KeyLeadingSpace", "POST", "/key?token={token}", "vk=%2013", 200, "", kNoType, {kKeyLine + "13(ENTER)"}, {}, {13}},
    {"KeyPlusSign", "POST", "/key?token={token}", "vk=%2B13", 200, "", kNoType, {kKeyLine + "13(ENTER)"}, {}, {13}},
    {"KeyTrailingLetters", "POST", "/key?token={token}", "vk=13abc", 200, "", kNoType, {kKeyLine + "13(ENTER)"}, {}, {13}},
    {"KeyHexFormReadsZero", "POST", "/key?token={token}", "vk=0x0D", 200, "", kNoType, {kKeyLine + "0"}, {}, {0}},
    {"KeyZero", "POST", "/key?token={token}", "vk=0", 200, "", kNoType, {kKeyLine + "0"}, {}, {0}},
    {"KeyLetterANoName", "POST", "/key?token={token}", "vk=65", 200, "", kNoType, {kKeyLine + "65"}, {}, {65}},
    {"Key255", "POST", "/key?token={token}&vk=255", "", 200, "", kNoType, {kKeyLine + "255"}, {}, {255}},
    {"Key256", "POST", "/key?token={token}", "vk=256", 400, "", kNoType, {k400Line}, {}, {}},
    {"KeyMinusOne", "POST", "/key?token={token}", "vk=-1", 400, "", kNoType, {k400Line}, {}, {}},
    {"KeyLetters", "POST", "/key?token={token}", "vk=abc", 400, "", kNoType, {}, {}, {}},
    {"KeyElevenDigits", "POST", "/key?token={token}", "vk=12345678901", 400, "", kNoType, {}, {}, {}},
    {"KeyEmpty", "POST", "/key?token={token}", "vk=", 400, "", kNoType, {}, {}, {}},
    {"KeyMissing", "POST", "/key?token={token}", "", 400, "", kNoType, {}, {}, {}},
    {"KeyNoToken", "POST", "/key", "vk=13", 403, "Forbidden", kPlain, {}, {}, {}},
    {"KeyUpperCaseToken", "POST", "/key?token={TOKEN}", "vk=13", 403, "Forbidden", kPlain, {}, {}, {}},

    // The optional request id: the same answers as without one when well formed; a malformed one is
    // refused before anything is queued. The route's own parameters and the token are checked first.
    {"TextWithId", "POST", "/input?token={token}", "text=hi&id=Ab9._-", 200, "", kNoType, {kInputLine + "hi"}, {"hi"}, {}},
    {"IdInQueryTextInBody", "POST", "/input?token={token}&id=q.1", "text=hi", 200, "", kNoType, {kInputLine + "hi"}, {"hi"}, {}},
    {"IdOf64Characters", "POST", "/input?token={token}", "text=x&id=" + std::string(64, 'z'), 200, "", kNoType, {kInputLine + "x"}, {"x"}, {}},
    {"KeyWithId", "POST", "/key?token={token}", "vk=9&id=k-1", 200, "", kNoType, {kKeyLine + "9(TAB)"}, {}, {9}},
    {"IdTwiceFirstCounts", "POST", "/input?token={token}", "text=x&id=ok&id=bad%20one", 200, "", kNoType, {kInputLine + "x"}, {"x"}, {}},
    {"IdEmpty", "POST", "/input?token={token}", "text=x&id=", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"IdOf65Characters", "POST", "/input?token={token}", "text=x&id=" + std::string(65, 'z'), 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"IdWithSpace", "POST", "/input?token={token}", "text=x&id=a+b", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"IdWithSlash", "POST", "/input?token={token}", "text=x&id=a%2Fb", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"IdWithColon", "POST", "/input?token={token}", "text=x&id=a:b", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"IdWithNonAscii", "POST", "/input?token={token}", "text=x&id=" + UrlEncode("\xc3\xa9"), 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"IdWithNul", "POST", "/input?token={token}", "text=x&id=a%00", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"KeyIdMalformed", "POST", "/key?token={token}", "vk=13&id=%2A", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"MissingTextBeforeBadId", "POST", "/input?token={token}", "id=%2A", 400, "Vantoro http 400 error", kHtml, {k400Line}, {}, {}},
    {"UnreadableKeyBeforeBadId", "POST", "/key?token={token}", "vk=abc&id=%2A", 400, "", kNoType, {}, {}, {}},
    {"TokenBeforeBadId", "POST", "/input?token=bad", "text=x&id=%2A", 403, "Forbidden", kPlain, {}, {}, {}},

    // Modifiers held around the key: any of ctrl, alt, shift and win, once each, comma-separated. The log
    // names them in the order they go down.
    {"KeyWithCtrl", "POST", "/key?token={token}", "vk=67&mods=ctrl", 200, "", kNoType, {kKeyLine + "67 mods=ctrl"}, {}, {{67, ModifierCtrl}}},
    {"KeyWithModsInAnyOrder", "POST", "/key?token={token}", "vk=9&mods=shift,alt", 200, "", kNoType, {kKeyLine + "9(TAB) mods=alt,shift"}, {}, {{9, ModifierAlt | ModifierShift}}},
    {"KeyWithAllFourMods", "POST", "/key?token={token}", "vk=37&mods=win,shift,alt,ctrl", 200, "", kNoType, {kKeyLine + "37(LEFT) mods=ctrl,alt,shift,win"}, {}, {{37, 15}}},
    {"WindowsKeyWithWin", "POST", "/key?token={token}", "vk=91&mods=win", 200, "", kNoType, {kKeyLine + "91 mods=win"}, {}, {{91, ModifierWin}}},
    {"ModsInQuery", "POST", "/key?token={token}&mods=ctrl", "vk=90", 200, "", kNoType, {kKeyLine + "90 mods=ctrl"}, {}, {{90, ModifierCtrl}}},
    {"ModsTwiceFirstCounts", "POST", "/key?token={token}", "vk=86&mods=ctrl&mods=bad", 200, "", kNoType, {kKeyLine + "86 mods=ctrl"}, {}, {{86, ModifierCtrl}}},
    {"MediaKeyPlain", "POST", "/key?token={token}", "vk=175", 200, "", kNoType, {kKeyLine + "175"}, {}, {{175}}},
    {"ModsEmpty", "POST", "/key?token={token}", "vk=65&mods=", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsUnknownName", "POST", "/key?token={token}", "vk=65&mods=cmd", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsUpperCase", "POST", "/key?token={token}", "vk=65&mods=Ctrl", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsNamedTwice", "POST", "/key?token={token}", "vk=65&mods=ctrl,ctrl", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsTrailingComma", "POST", "/key?token={token}", "vk=65&mods=ctrl,", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsLeadingComma", "POST", "/key?token={token}", "vk=65&mods=,ctrl", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsWithSpace", "POST", "/key?token={token}", "vk=65&mods=ctrl,+alt", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsOtherSeparator", "POST", "/key?token={token}", "vk=65&mods=ctrl%2Balt", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsWithNul", "POST", "/key?token={token}", "vk=65&mods=ctrl%00", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"UnreadableKeyBeforeBadMods", "POST", "/key?token={token}", "vk=abc&mods=bad", 400, "", kNoType, {}, {}, {}},
    {"KeyOutOfRangeBeforeBadMods", "POST", "/key?token={token}", "vk=256&mods=bad", 400, "", kNoType, {k400Line}, {}, {}},
    {"BadModsBeforeBadId", "POST", "/key?token={token}", "vk=65&mods=bad&id=%2A", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsWithBadId", "POST", "/key?token={token}", "vk=65&mods=ctrl&id=%2A", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"ModsWithId", "POST", "/key?token={token}", "vk=65&mods=ctrl&id=m.1", 200, "", kNoType, {kKeyLine + "65 mods=ctrl"}, {}, {{65, ModifierCtrl}}},
    {"ModsNoToken", "POST", "/key", "vk=65&mods=ctrl", 403, "Forbidden", kPlain, {}, {}, {}},

    // A key pressed several times by one request ("repeat", 1 to 1000), with or without modifiers.
    {"KeyRepeated", "POST", "/key?token={token}", "vk=8&repeat=300", 200, "", kNoType, {kKeyLine + "8(BS) repeat=300"}, {}, {{8, 0, 300}}},
    {"KeyRepeatedOnce", "POST", "/key?token={token}", "vk=8&repeat=1", 200, "", kNoType, {kKeyLine + "8(BS) repeat=1"}, {}, {{8}}},
    {"KeyRepeated1000", "POST", "/key?token={token}&repeat=1000", "vk=46", 200, "", kNoType, {kKeyLine + "46 repeat=1000"}, {}, {{46, 0, 1000}}},
    {"KeyRepeatedWithMods", "POST", "/key?token={token}", "vk=37&mods=ctrl,shift&repeat=3", 200, "", kNoType,
     {kKeyLine + "37(LEFT) mods=ctrl,shift repeat=3"}, {}, {{37, ModifierCtrl | ModifierShift, 3}}},
    {"KeyRepeatTwiceFirstCounts", "POST", "/key?token={token}", "vk=8&repeat=2&repeat=bad", 200, "", kNoType, {kKeyLine + "8(BS) repeat=2"}, {}, {{8, 0, 2}}},
    {"KeyRepeatedWithId", "POST", "/key?token={token}", "vk=8&repeat=4&id=r.1", 200, "", kNoType, {kKeyLine + "8(BS) repeat=4"}, {}, {{8, 0, 4}}},
    {"KeyRepeat1001", "POST", "/key?token={token}", "vk=8&repeat=1001", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"KeyRepeatZero", "POST", "/key?token={token}", "vk=8&repeat=0", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"KeyRepeatLeadingZero", "POST", "/key?token={token}", "vk=8&repeat=05", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"KeyRepeatNegative", "POST", "/key?token={token}", "vk=8&repeat=-2", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"KeyRepeatPlusSign", "POST", "/key?token={token}", "vk=8&repeat=%2B2", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"KeyRepeatEmpty", "POST", "/key?token={token}", "vk=8&repeat=", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"KeyRepeatNotANumber", "POST", "/key?token={token}", "vk=8&repeat=2x", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"KeyRepeatFraction", "POST", "/key?token={token}", "vk=8&repeat=1.5", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"BadModsBeforeBadRepeat", "POST", "/key?token={token}", "vk=8&mods=bad&repeat=0", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"BadRepeatBeforeBadId", "POST", "/key?token={token}", "vk=8&repeat=0&id=%2A", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"RepeatNoToken", "POST", "/key", "vk=8&repeat=3", 403, "Forbidden", kPlain, {}, {}, {}},

    // Pointer events: one request queues one item with its events in order. Moves are not logged;
    // buttons and wheel turns are, in one line per request.
    {"PointerMove", "POST", "/pointer?token={token}", "ev=move:12,-3", 200, "", kNoType, {}, {}, {}, {{Move(12, -3)}}},
    {"PointerMoveAtTheLimits", "POST", "/pointer?token={token}", "ev=move:2000,-2000", 200, "", kNoType, {}, {}, {}, {{Move(2000, -2000)}}},
    {"PointerMoveNegativeZero", "POST", "/pointer?token={token}", "ev=move:-0,0", 200, "", kNoType, {}, {}, {}, {{Move(0, 0)}}},
    {"PointerLeftClick", "POST", "/pointer?token={token}", "ev=button:left,click", 200, "", kNoType, {kPointerLine + "left click"}, {}, {}, {{Button(kLeft, kClick)}}},
    {"PointerRightDown", "POST", "/pointer?token={token}", "ev=button:right,down", 200, "", kNoType, {kPointerLine + "right down"}, {}, {}, {{Button(kRight, kDown)}}},
    {"PointerMiddleUp", "POST", "/pointer?token={token}", "ev=button:middle,up", 200, "", kNoType, {kPointerLine + "middle up"}, {}, {}, {{Button(kMiddle, kUp)}}},
    {"PointerWheel", "POST", "/pointer?token={token}", "ev=wheel:-3", 200, "", kNoType, {kPointerLine + "wheel -3"}, {}, {}, {{Wheel(-3)}}},
    {"PointerWheelLimit", "POST", "/pointer?token={token}", "ev=wheel:20", 200, "", kNoType, {kPointerLine + "wheel 20"}, {}, {}, {{Wheel(20)}}},
    {"PointerHorizontalWheel", "POST", "/pointer?token={token}", "ev=hwheel:-20", 200, "", kNoType, {kPointerLine + "hwheel -20"}, {}, {}, {{Wheel(-20, true)}}},
    {"PointerBatchInOrder", "POST", "/pointer?token={token}", "ev=move:1,2&ev=button:left,down&ev=move:-3,4&ev=button:left,up&ev=wheel:1", 200, "", kNoType,
     {kPointerLine + "left down, left up, wheel 1"}, {}, {}, {{Move(1, 2), Button(kLeft, kDown), Move(-3, 4), Button(kLeft, kUp), Wheel(1)}}},
    {"PointerSameEventTwiceIsTwoEvents", "POST", "/pointer?token={token}", "ev=button:left,click&ev=button:left,click&ev=move:3,0&ev=move:3,0", 200, "", kNoType,
     {kPointerLine + "left click, left click"}, {}, {}, {{Button(kLeft, kClick), Button(kLeft, kClick), Move(3, 0), Move(3, 0)}}},
    {"PointerSameEventInQueryAndBody", "POST", "/pointer?token={token}&ev=wheel:1", "ev=wheel:1", 200, "", kNoType, {kPointerLine + "wheel 1, wheel 1"}, {}, {}, {{Wheel(1), Wheel(1)}}},
    {"PointerEncodedEvent", "POST", "/pointer?token={token}", "ev=move%3A-3%2C4", 200, "", kNoType, {}, {}, {}, {{Move(-3, 4)}}},
    {"PointerMovesOnlyAreNotLogged", "POST", "/pointer?token={token}", "ev=move:1,0&ev=move:0,1", 200, "", kNoType, {}, {}, {}, {{Move(1, 0), Move(0, 1)}}},
    {"PointerQueryBeforeBody", "POST", "/pointer?token={token}&ev=move:5,5", "ev=wheel:2", 200, "", kNoType, {kPointerLine + "wheel 2"}, {}, {}, {{Move(5, 5), Wheel(2)}}},
    {"Pointer64Events", "POST", "/pointer?token={token}", ManyMoves(64), 200, "", kNoType, {}, {}, {}, {ManyMoveEvents(64)}},
    {"PointerWithId", "POST", "/pointer?token={token}", "ev=button:left,click&id=p-1", 200, "", kNoType, {kPointerLine + "left click"}, {}, {}, {{Button(kLeft, kClick)}}},
    // Anything else is refused whole, nothing queued.
    {"PointerNoEvent", "POST", "/pointer?token={token}", "", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"Pointer65Events", "POST", "/pointer?token={token}", ManyMoves(65), 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerEmptyEvent", "POST", "/pointer?token={token}", "ev=", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerUnknownKind", "POST", "/pointer?token={token}", "ev=tap:1", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerUpperCaseKind", "POST", "/pointer?token={token}", "ev=MOVE:1,1", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerKindWithoutColon", "POST", "/pointer?token={token}", "ev=move", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveOneNumber", "POST", "/pointer?token={token}", "ev=move:5", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveThreeNumbers", "POST", "/pointer?token={token}", "ev=move:1,2,3", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveEmptyNumber", "POST", "/pointer?token={token}", "ev=move:,1", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveMinusOnly", "POST", "/pointer?token={token}", "ev=move:-,1", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMove2001", "POST", "/pointer?token={token}", "ev=move:2001,0", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveMinus2001", "POST", "/pointer?token={token}", "ev=move:0,-2001", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMovePlusSign", "POST", "/pointer?token={token}", "ev=move:%2B1,0", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveFiveDigits", "POST", "/pointer?token={token}", "ev=move:00001,0", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveFraction", "POST", "/pointer?token={token}", "ev=move:1.5,0", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveHex", "POST", "/pointer?token={token}", "ev=move:0x10,0", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveSpace", "POST", "/pointer?token={token}", "ev=move:1,+2", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerMoveNul", "POST", "/pointer?token={token}", "ev=move:1,1%00", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerUnknownButton", "POST", "/pointer?token={token}", "ev=button:side,click", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerUnknownAction", "POST", "/pointer?token={token}", "ev=button:left,press", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerUpperCaseButton", "POST", "/pointer?token={token}", "ev=button:Left,click", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerButtonWithoutAction", "POST", "/pointer?token={token}", "ev=button:left", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerWheel21", "POST", "/pointer?token={token}", "ev=wheel:21", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerWheelMinus21", "POST", "/pointer?token={token}", "ev=hwheel:-21", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerWheelTwoNumbers", "POST", "/pointer?token={token}", "ev=hwheel:1,2", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerWheelEmpty", "POST", "/pointer?token={token}", "ev=wheel:", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerOneBadEventRefusesTheBatch", "POST", "/pointer?token={token}", "ev=button:left,down&ev=move:1,1&ev=wheel:99", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerBadId", "POST", "/pointer?token={token}", "ev=move:1,1&id=%2A", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerNoToken", "POST", "/pointer", "ev=button:left,click", 403, "Forbidden", kPlain, {}, {}, {}},

    // Modifiers held around the request's buttons and wheel turns ("mods", as on /key): down right before
    // the first, up right after the last; moves outside them stay outside.
    {"PointerCtrlClick", "POST", "/pointer?token={token}", "mods=ctrl&ev=button:left,click", 200, "", kNoType,
     {kPointerLine + "left click mods=ctrl"}, {}, {}, {{Mods(ModifierCtrl, kDown), Button(kLeft, kClick), Mods(ModifierCtrl, kUp)}}},
    {"PointerShiftDragAroundButtonsOnly", "POST", "/pointer?token={token}", "mods=shift&ev=move:1,0&ev=button:left,down&ev=move:5,0&ev=button:left,up&ev=move:2,0", 200, "", kNoType,
     {kPointerLine + "left down, left up mods=shift"}, {}, {},
     {{Move(1, 0), Mods(ModifierShift, kDown), Button(kLeft, kDown), Move(5, 0), Button(kLeft, kUp), Mods(ModifierShift, kUp), Move(2, 0)}}},
    {"PointerCtrlWheel", "POST", "/pointer?token={token}", "ev=wheel:-1&ev=wheel:-1&mods=ctrl", 200, "", kNoType,
     {kPointerLine + "wheel -1, wheel -1 mods=ctrl"}, {}, {}, {{Mods(ModifierCtrl, kDown), Wheel(-1), Wheel(-1), Mods(ModifierCtrl, kUp)}}},
    {"PointerModsInAnyOrder", "POST", "/pointer?token={token}&mods=win,alt,ctrl", "ev=button:right,click", 200, "", kNoType,
     {kPointerLine + "right click mods=ctrl,alt,win"}, {}, {},
     {{Mods(ModifierCtrl | ModifierAlt | ModifierWin, kDown), Button(kRight, kClick), Mods(ModifierCtrl | ModifierAlt | ModifierWin, kUp)}}},
    {"PointerModsWithMovesOnlyPressNothing", "POST", "/pointer?token={token}", "mods=alt&ev=move:3,3", 200, "", kNoType, {}, {}, {}, {{Move(3, 3)}}},
    {"PointerModsTwiceFirstCounts", "POST", "/pointer?token={token}", "mods=shift&mods=bad&ev=button:left,up", 200, "", kNoType,
     {kPointerLine + "left up mods=shift"}, {}, {}, {{Mods(ModifierShift, kDown), Button(kLeft, kUp), Mods(ModifierShift, kUp)}}},
    {"PointerModsWithId", "POST", "/pointer?token={token}", "mods=ctrl&ev=button:left,click&id=pm.1", 200, "", kNoType,
     {kPointerLine + "left click mods=ctrl"}, {}, {}, {{Mods(ModifierCtrl, kDown), Button(kLeft, kClick), Mods(ModifierCtrl, kUp)}}},
    {"PointerModsEmpty", "POST", "/pointer?token={token}", "mods=&ev=button:left,click", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerModsUnknown", "POST", "/pointer?token={token}", "mods=cmd&ev=button:left,click", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerModsNamedTwice", "POST", "/pointer?token={token}", "mods=ctrl,ctrl&ev=button:left,click", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerModsUpperCase", "POST", "/pointer?token={token}", "mods=Shift&ev=button:left,click", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerModifierEventsAreNoRequestForm", "POST", "/pointer?token={token}", "ev=mods-down:ctrl", 400, k400Body, kHtml, {k400Line}, {}, {}},
    {"PointerModsNoToken", "POST", "/pointer", "mods=ctrl&ev=button:left,click", 403, "Forbidden", kPlain, {}, {}, {}},
    {"PointerWrongTokenBadEvent", "POST", "/pointer?token={TOKEN}", "ev=bad", 403, "Forbidden", kPlain, {}, {}, {}},

    // Not routes of the server: the library's own answer, none of the server's code runs.
    {"GetPointerIsNotARoute", "GET", "/pointer?token={token}&ev=move:1,1", "", 404, "", kNoType, {}, {}, {}},
    {"GetInputIsNotARoute", "GET", "/input?token={token}&text=x", "", 404, "", kNoType, {}, {}, {}},
    {"GetKeyIsNotARoute", "GET", "/key?token={token}&vk=13", "", 404, "", kNoType, {}, {}, {}},
    {"PostOtherPathIsNotARoute", "POST", "/inputs?token={token}", "text=x", 404, "", kNoType, {}, {}, {}},
};
// clang-format on

// Names the row in test output instead of dumping its bytes.
void PrintTo(const InputCase& row, std::ostream* out)
{
    *out << row.name;
}

// Sends the row's request and checks its answer, log lines and queued input.
class InputRowTest : public RunningServerTest, public ::testing::WithParamInterface<InputCase> {
  protected:
    void CheckRow();
};

// With plain requests on ("[server] plain_requests = true"): the routes take their fields in the clear.
class InputRouteTest : public InputRowTest {};

TEST_P(InputRouteTest, AnswersLogsAndQueues)
{
    CheckRow();
}

void InputRowTest::CheckRow()
{
    const InputCase& row = GetParam();
    HttpTestClient client(port);
    const HttpReply reply = row.method == "GET" ? client.Get(WithToken(row.target))
                                                : client.PostForm(WithToken(row.target), WithToken(row.body));
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.replyBody);
    EXPECT_EQ(reply.contentType, row.contentType);
    EXPECT_EQ(harness.TakeLogs(), row.logs);
    EXPECT_EQ(harness.TakeTexts(), row.texts);
    EXPECT_EQ(harness.TakeKeys(), row.keys);
    EXPECT_EQ(harness.TakePointers(), row.pointers);
    // One message per item, and a status message never comes from a request.
    EXPECT_EQ(harness.window.Count(WM_APP_SERVER_LOG), static_cast<int>(row.logs.size()));
    EXPECT_EQ(harness.window.Count(WM_APP_INPUT_TEXT), static_cast<int>(row.texts.size()));
    EXPECT_EQ(harness.window.Count(WM_APP_INPUT_KEY), static_cast<int>(row.keys.size()));
    EXPECT_EQ(harness.window.Count(WM_APP_INPUT_POINTER), static_cast<int>(row.pointers.size()));
    EXPECT_EQ(harness.Statuses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, InputRouteTest, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the default settings a request with its fields in the clear is refused once its token passed:
// nothing is typed, and the log tells who tried. A wrong or missing token keeps its silent "Forbidden".
class PlainRefusedTest : public InputRowTest {
  protected:
    PlainRefusedTest() { options.plainRequests = false; }
};

TEST_P(PlainRefusedTest, AnswersLogsAndQueues)
{
    CheckRow();
}

const std::string kPlainRefusedBody = "Refused: plain requests are off; open the address from the QR code.";
const std::string kRefusedSuffix = " refused: plain requests are off";

// clang-format off
const InputCase kPlainRefusedCases[] = {
    {"TextTokenInQuery", "POST", "/input?token={token}", "text=secret", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /input" + kRefusedSuffix}, {}, {}},
    {"TextTokenInBody", "POST", "/input", "token={token}&text=secret", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /input" + kRefusedSuffix}, {}, {}},
    {"TextAllInQuery", "POST", "/input?token={token}&text=secret", "", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /input" + kRefusedSuffix}, {}, {}},
    {"TextWithId", "POST", "/input?token={token}", "text=secret&id=p.1", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /input" + kRefusedSuffix}, {}, {}},
    {"TextMissing", "POST", "/input?token={token}", "", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /input" + kRefusedSuffix}, {}, {}},
    {"KeyTokenInQuery", "POST", "/key?token={token}", "vk=13", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /key" + kRefusedSuffix}, {}, {}},
    {"KeyTokenInBody", "POST", "/key", "token={token}&vk=13&mods=ctrl", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /key" + kRefusedSuffix}, {}, {}},
    {"KeyConnectionCheck", "POST", "/key?token={token}", "probe=1", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /key" + kRefusedSuffix}, {}, {}},
    {"KeyOutOfRange", "POST", "/key?token={token}", "vk=256", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /key" + kRefusedSuffix}, {}, {}},
    {"PointerTokenInQuery", "POST", "/pointer?token={token}", "ev=button:left,click", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /pointer" + kRefusedSuffix}, {}, {}},
    {"PointerTokenInBody", "POST", "/pointer", "token={token}&mods=win&ev=move:5,5", 403, kPlainRefusedBody, kPlain, {kPeer + "POST /pointer" + kRefusedSuffix}, {}, {}},
    // The token first: without the right one nothing is said about plain requests, and nothing is logged.
    {"TextNoToken", "POST", "/input", "text=secret", 403, "Forbidden", kPlain, {}, {}, {}},
    {"TextWrongToken", "POST", "/input?token=00000000000000000000000000000000", "text=secret", 403, "Forbidden", kPlain, {}, {}, {}},
    {"TextUpperCaseToken", "POST", "/input", "token={TOKEN}&text=secret", 403, "Forbidden", kPlain, {}, {}, {}},
    {"KeyWrongTokenInBody", "POST", "/key", "token=bad&vk=13", 403, "Forbidden", kPlain, {}, {}, {}},
    {"PointerNoToken", "POST", "/pointer", "ev=button:left,click", 403, "Forbidden", kPlain, {}, {}, {}},
    // A sealed field, even an empty one, is no plain request: the seal refuses what does not open.
    {"EmptySealedField", "POST", "/input?token={token}", "s=", 403, "Refused: not sealed with this start's key.", kPlain, {}, {}, {}},
    // The page itself is still served with the token.
    {"PageStillServed", "GET", "/?token={token}", "", 200, kPageBytes, std::string("text/html; charset=UTF-8"), {kPeer + "GET /", "http 200 OK"}, {}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, PlainRefusedTest, ::testing::ValuesIn(kPlainRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyNameOf, NamesTheEightSpecialKeysOnly)
{
    const std::map<int, std::string> named = {{0x08, "(BS)"},    {0x09, "(TAB)"},  {0x0D, "(ENTER)"},
                                              {0x1B, "(ESC)"},   {0x25, "(LEFT)"}, {0x26, "(UP)"},
                                              {0x27, "(RIGHT)"}, {0x28, "(DOWN)"}};
    for (int code = -1; code <= 256; ++code) {
        const auto found = named.find(code);
        EXPECT_EQ(std::string(KeyNameOf(code)), found == named.end() ? "" : found->second) << code;
    }
}

// ---------------------------------------------------------------------------------------------------
// Static files

struct StaticCase {
    const char* name;
    std::string method;
    std::string path;
    bool withToken;
    bool raw; // sent byte for byte, for paths that a client might normalise
    int status;
    std::string body;
    std::optional<std::string> contentType;
    std::vector<std::string> logs;
};

const std::optional<std::string> kHtmlPage = std::string("text/html; charset=UTF-8");
const std::string k200 = "http 200 OK";
const std::string k403 = "http 403 Forbidden";
const std::string k404 = "http 404 Not Found";
const std::string k403Body = "Vantoro http 403 error";
const std::string k404Body = "Vantoro http 404 error";

// One row per line, as a table.
// clang-format off
const StaticCase kStaticCases[] = {
    {"RootIsDefaultPage", "GET", "/", true, false, 200, kPageBytes, kHtmlPage, {kPeer + "GET /", k200}},
    {"DefaultPageByName", "GET", "/vantoro.html", true, false, 200, kPageBytes, kHtmlPage, {kPeer + "GET /vantoro.html", k200}},
    {"HeadRoot", "HEAD", "/", true, false, 200, "", kHtmlPage, {kPeer + "HEAD /", k200}},
    {"ScriptInSubFolder", "GET", "/sub/app.js", true, false, 200, "console.log(1);", std::string("application/javascript; charset=UTF-8"), {kPeer + "GET /sub/app.js", k200}},
    {"StyleSheet", "GET", "/style.css", true, false, 200, "body{}", std::string("text/css; charset=UTF-8"), {kPeer + "GET /style.css", k200}},
    {"PngBytesUnchanged", "GET", "/image.png", true, false, 200, kPngBytes, std::string("image/png"), {kPeer + "GET /image.png", k200}},
    {"Jpeg", "GET", "/photo.jpg", true, false, 200, "jpg", std::string("image/jpeg"), {kPeer + "GET /photo.jpg", k200}},
    {"Webp", "GET", "/pic.webp", true, false, 200, "webp", std::string("image/webp"), {kPeer + "GET /pic.webp", k200}},
    {"EmptyFile", "GET", "/empty.js", true, false, 200, "", std::string("application/javascript; charset=UTF-8"), {kPeer + "GET /empty.js", k200}},
    {"DotOnlyNameHasNoExtension", "GET", "/.css", true, false, 200, "only a dot", std::string("application/octet-stream"), {kPeer + "GET /.css", k200}},
    {"PercentEscapesDecoded", "GET", "/sp%20ace.html", true, false, 200, "space", kHtmlPage, {kPeer + "GET /sp ace.html", k200}},

    {"ParentFolder", "GET", "/../x.html", true, true, 403, k403Body, kHtml, {kPeer + "GET /../x.html", k403}},
    {"EncodedParentFolder", "GET", "/%2e%2e/x.html", true, true, 403, k403Body, kHtml, {kPeer + "GET /../x.html", k403}},
    {"BackslashParentFolder", "GET", "/sub\\..\\..\\x.html", true, true, 403, k403Body, kHtml, {kPeer + "GET /sub\\..\\..\\x.html", k403}},
    {"DotsInsideName", "GET", "/a..b.html", true, false, 403, k403Body, kHtml, {kPeer + "GET /a..b.html", k403}},
    {"DecodedNulHidesTheRealName", "GET", "/settings.toml%00.html", true, false, 403, k403Body, kHtml, {kPeer + std::string("GET /settings.toml\0.html", 24), k403}},
    {"RootedRemainder", "GET", "//x.html", true, true, 403, k403Body, kHtml, {kPeer + "GET //x.html", k403}},
    {"BackslashRootedRemainder", "GET", "/\\x.html", true, true, 403, k403Body, kHtml, {kPeer + "GET /\\x.html", k403}},
    {"DriveRemainder", "GET", "/C:/x.html", true, true, 403, k403Body, kHtml, {kPeer + "GET /C:/x.html", k403}},

    {"MissingFile", "GET", "/missing.png", true, false, 404, k404Body, kHtml, {kPeer + "GET /missing.png", k404}},
    {"FolderIsNoFile", "GET", "/folder.html", true, false, 404, k404Body, kHtml, {kPeer + "GET /folder.html", k404}},
    {"DeviceNameIsNoFile", "GET", "/NUL.html", true, false, 404, k404Body, kHtml, {kPeer + "GET /NUL.html", k404}},
#ifndef _WIN32
    {"NamedPipeIsNoFile", "GET", "/pipe.html", true, false, 404, k404Body, kHtml, {kPeer + "GET /pipe.html", k404}},
#endif

    {"UpperCaseExtensionNotRouted", "GET", "/x.HTML", true, false, 404, "", kNoType, {}},
    {"HtmNotRouted", "GET", "/x.htm", true, false, 404, "", kNoType, {}},
    {"FaviconNotRouted", "GET", "/favicon.ico", true, false, 404, "", kNoType, {}},
    {"LineBreakInNameNotRouted", "GET", "/a%0Ab.html", true, false, 404, "", kNoType, {}},
    {"CarriageReturnInNameNotRouted", "GET", "/a%0Db.css", true, false, 404, "", kNoType, {}},
    {"NoLeadingSlashNotRouted", "GET", "x.html", true, true, 404, "", kNoType, {}},

    {"RootWithoutToken", "GET", "/", false, false, 403, "Forbidden", kPlain, {}},
    {"StyleSheetWithoutToken", "GET", "/style.css", false, false, 403, "Forbidden", kPlain, {}},
    {"ImageWithoutToken", "GET", "/image.png", false, false, 403, "Forbidden", kPlain, {}},
    {"ScriptWithoutToken", "GET", "/sub/app.js", false, false, 403, "Forbidden", kPlain, {}},
    {"RefusedPathWithoutToken", "GET", "/../x.html", false, true, 403, "Forbidden", kPlain, {}},
};
// clang-format on

// Names the row in test output instead of dumping its bytes.
void PrintTo(const StaticCase& row, std::ostream* out)
{
    *out << row.name;
}

class StaticFileTest : public RunningServerTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(StaticFileTest, AnswersAndLogs)
{
    const StaticCase& row = GetParam();
    const std::string target = row.withToken ? row.path + "?token=" + token : row.path;
    HttpReply reply;
    if (row.raw) {
        reply = SendRawRequest(port, row.method + " " + target +
                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    } else {
        HttpTestClient client(port);
        reply = row.method == "HEAD" ? client.Head(target) : client.Get(target);
    }
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
    EXPECT_EQ(reply.contentType, row.contentType);
    EXPECT_EQ(harness.TakeLogs(), row.logs);
    EXPECT_EQ(harness.window.Count(WM_APP_SERVER_LOG), static_cast<int>(row.logs.size()));
    EXPECT_EQ(harness.Statuses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, StaticFileTest, ::testing::ValuesIn(kStaticCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunningServerTest, StaticFileIsReadAgainForEveryRequest)
{
    HttpTestClient client(port);
    EXPECT_EQ(client.Get("/x.html?token=" + token).body, "inside");
    std::filesystem::path file = std::filesystem::path(webRoot.Path()) / L"x.html";
    WriteFile(file, "changed");
    EXPECT_EQ(client.Get("/x.html?token=" + token).body, "changed");
    harness.TakeLogs();
}

// A path of thousands of bytes, within the library's 8,192-byte limit and with or without a token, gets
// its answer, and the server goes on serving the page.
struct LongPathCase {
    const char* name;
    std::size_t length; // of the path, without the query
    std::string ending;
    bool withToken;
    int status;
    std::string body;
};

// clang-format off
const LongPathCase kLongPathCases[] = {
    {"Page3000WithToken", 3000, ".html", true, 404, k404Body},
    {"Page3000WithoutToken", 3000, ".html", false, 403, "Forbidden"},
    {"Style5000WithToken", 5000, ".css", true, 404, k404Body},
    {"Style5000WithoutToken", 5000, ".css", false, 403, "Forbidden"},
    {"Script6000WithToken", 6000, ".js", true, 404, k404Body},
    {"Script6000WithoutToken", 6000, ".js", false, 403, "Forbidden"},
    {"Image8000WithToken", 8000, ".png", true, 404, k404Body},
    {"Image8000WithoutToken", 8000, ".png", false, 403, "Forbidden"},
    {"NoExtension8000IsNotARoute", 8000, "", true, 404, ""},
};
// clang-format on

void PrintTo(const LongPathCase& row, std::ostream* out)
{
    *out << row.name;
}

class LongPathTest : public RunningServerTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPathTest, IsAnsweredAndTheServerKeepsServing)
{
    const LongPathCase& row = GetParam();
    std::string path = "/";
    path.append(row.length - 1 - row.ending.size(), 'a');
    path += row.ending;
    HttpTestClient client(port);
    const HttpReply reply = client.Get(row.withToken ? path + "?token=" + token : path);
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
    for (int i = 0; i < 20; ++i) {
        const HttpReply page = client.Get("/?token=" + token);
        ASSERT_EQ(page.status, 200) << "page load " << i;
        ASSERT_EQ(page.body, kPageBytes) << "page load " << i;
    }
    harness.TakeLogs();
}

INSTANTIATE_TEST_SUITE_P(Rows, LongPathTest, ::testing::ValuesIn(kLongPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A Range header changes nothing: every answer comes whole, with the status it has without one.
struct RangeCase {
    const char* name;
    std::string path;
    bool withToken;
    std::string range;
    int status;
    std::string body;
    std::optional<std::string> contentType;
};

// clang-format off
const RangeCase kRangeCases[] = {
    {"FirstThreeBytesOfThePage", "/", true, "bytes=0-2", 200, kPageBytes, kHtmlPage},
    {"OpenEnded", "/image.png", true, "bytes=4-", 200, kPngBytes, std::string("image/png")},
    {"LastTwoBytes", "/style.css", true, "bytes=-2", 200, "body{}", std::string("text/css; charset=UTF-8")},
    {"TwoRanges", "/vantoro.html", true, "bytes=0-1,5-6", 200, kPageBytes, kHtmlPage},
    {"BeyondTheEnd", "/", true, "bytes=1000-", 200, kPageBytes, kHtmlPage},
    {"RefusalWithoutToken", "/", false, "bytes=0-2", 403, "Forbidden", kPlain},
    {"MissingFile", "/missing.png", true, "bytes=0-2", 404, k404Body, kHtml},
    {"InputRoute", "/input?text=x", true, "bytes=0-0", 200, "", kNoType},
};
// clang-format on

void PrintTo(const RangeCase& row, std::ostream* out)
{
    *out << row.name;
}

class RangeHeaderTest : public RunningServerTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeHeaderTest, IsIgnored)
{
    const RangeCase& row = GetParam();
    const std::string separator = row.path.find('?') == std::string::npos ? "?" : "&";
    const std::string target = row.withToken ? row.path + separator + "token=" + token : row.path;
    const std::string method = row.path.rfind("/input", 0) == 0 ? "POST" : "GET";
    const HttpReply reply =
        SendRawRequest(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + row.range +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
    EXPECT_EQ(reply.contentType, row.contentType);
    harness.TakeLogs();
    harness.TakeTexts();
}

INSTANTIATE_TEST_SUITE_P(Rows, RangeHeaderTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Header texts that the HTTP library itself parses with recursive regular expressions before any of the
// server's own code runs (a Range header), as long as the library lets them be, from a client with or
// without the token. A Range header is left out before the library sees it (every answer is whole), so
// even one whose numbers do not fit 64 bits is ignored, and a request without the token gets its 403. A
// multipart body (whose part headers the library would parse the same way) is refused unread with 415,
// token or not. On Linux ctest runs these rows once more under `ulimit -s unlimited`, where glibc's
// default thread stack is 2 MiB: the server's threads have a stack of their own size.
struct LongHeaderCase {
    const char* name;
    std::string request; // without "Connection: close" and the blank line
    int status;
    std::string body;
};

std::string Repeated(const std::string& unit, std::size_t length)
{
    std::string text;
    while (text.size() + unit.size() <= length) {
        text += unit;
    }
    return text;
}

std::string MultipartInput(const std::string& query, const std::string& fieldName)
{
    const std::string part =
        "--b\r\nContent-Disposition: form-data; name=\"" + fieldName + "\"\r\n\r\nx\r\n--b--\r\n";
    return "POST /input" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " + std::to_string(part.size()) +
           "\r\n\r\n" + part;
}

std::vector<LongHeaderCase> LongHeaderCases(const std::string& token)
{
    const std::string get = "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // As long as the library takes a header line: 8,192 bytes with "Range: " and the line end.
    const std::string digits = "bytes=" + std::string(8192 - 16, '1') + "-";
    const std::string ranges = "bytes=" + Repeated("0-1,", 8000) + "0-1";
    const std::string name = std::string(8000, 'n');
    return {
        {"RangeOfEightThousandDigits", get + "Range: " + digits + "\r\n", 200, kPageBytes},
        {"RangeOfTwoThousandRanges", get + "Range: " + ranges + "\r\n", 200, kPageBytes},
        {"RangeWithoutToken", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + digits + "\r\n", 403, "Forbidden"},
        {"MultipartNameOfEightThousandBytes", MultipartInput("?token=" + token, name), 415, ""},
        {"MultipartWithoutToken", MultipartInput("", name), 415, ""},
    };
}

TEST_F(RunningServerTest, LongHeadersParsedByTheLibraryAreAnsweredAndTheServerKeepsServing)
{
    for (const LongHeaderCase& row : LongHeaderCases(token)) {
        SCOPED_TRACE(row.name);
        const HttpReply reply = SendRawRequest(port, row.request + "Connection: close\r\n\r\n");
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body, row.body);
    }
    HttpTestClient client(port);
    for (int i = 0; i < 20; ++i) {
        const HttpReply page = client.Get("/?token=" + token);
        ASSERT_EQ(page.status, 200) << "page load " << i;
    }
    harness.TakeLogs();
}

// ---------------------------------------------------------------------------------------------------
// A handler that throws

void ThrowStandardException()
{
    throw std::runtime_error("disk on fire");
}
void ThrowOtherException()
{
    throw 42;
}

struct FaultCase {
    const char* name;
    void (*fault)();
    std::string method;
    std::string target;
    std::string body;
    std::string logLine;
};

// One row per line, as a table.
// clang-format off
const FaultCase kFaultCases[] = {
    {"StaticFileStandardException", ThrowStandardException, "GET", "/?token={token}", "", "HTTP handler exception: disk on fire"},
    {"StaticFileOtherException", ThrowOtherException, "GET", "/?token={token}", "", "Unknown HTTP handler exception."},
    {"InputStandardException", ThrowStandardException, "POST", "/input?token={token}", "text=x", "HTTP handler exception: disk on fire"},
    {"InputOtherException", ThrowOtherException, "POST", "/input?token={token}", "text=x", "Unknown HTTP handler exception."},
    {"KeyStandardException", ThrowStandardException, "POST", "/key?token={token}", "vk=13", "HTTP handler exception: disk on fire"},
    {"KeyOtherException", ThrowOtherException, "POST", "/key?token={token}", "vk=13", "Unknown HTTP handler exception."},
};
// clang-format on

class ScopedHandlerFault {
  public:
    explicit ScopedHandlerFault(void (*fault)()) { server_testing::SetHandlerFault(fault); }
    ~ScopedHandlerFault() { server_testing::SetHandlerFault(nullptr); }
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const FaultCase& row, std::ostream* out)
{
    *out << row.name;
}

class HandlerFaultTest : public RunningServerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HandlerFaultTest, Answers500LogsTheExceptionAndKeepsServing)
{
    const FaultCase& row = GetParam();
    HttpTestClient client(port);
    auto send = [&] {
        return row.method == "GET" ? client.Get(WithToken(row.target))
                                   : client.PostForm(WithToken(row.target), row.body);
    };
    {
        ScopedHandlerFault fault(row.fault);
        const HttpReply reply = send();
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.body, "HTTP 500 error");
        EXPECT_EQ(reply.contentType, kPlain);
        EXPECT_EQ(harness.TakeLogs(), std::vector<std::string>{row.logLine});
        EXPECT_TRUE(harness.TakeTexts().empty());
        EXPECT_TRUE(harness.TakeKeys().empty());
    }
    EXPECT_EQ(send().status, 200);
    EXPECT_EQ(harness.server->GetState(), ServerState::Running);
    EXPECT_EQ(harness.TakeLogs().size(), row.method == "GET" ? 2u : 1u);
    harness.TakeTexts();
    harness.TakeKeys();
}

INSTANTIATE_TEST_SUITE_P(Rows, HandlerFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Order of the queues

TEST_F(RunningServerTest, ConcurrentClientsEachTextArrivesOnce)
{
    constexpr int kClients = 4;
    constexpr int kTextsPerClient = 40;
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            HttpTestClient client(port);
            for (int n = 0; n < kTextsPerClient; ++n) {
                const std::string text = ClientText(c, n);
                if (client.PostForm("/input?token=" + token, "text=" + text).status != 200) {
                    ++failures;
                }
            }
        });
    }
    std::vector<std::string> received;
    const bool all = PumpUntil([&] {
        for (auto& text : harness.texts) {
            received.push_back(std::move(text));
        }
        harness.texts.clear();
        return received.size() >= kClients * kTextsPerClient;
    });
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_TRUE(all);
    EXPECT_EQ(failures.load(), 0);
    PumpPending();
    received.insert(received.end(), harness.texts.begin(), harness.texts.end());
    harness.texts.clear();

    // Each exactly once, and each client's own texts in the order it sent them (it waited for each reply).
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kClients * kTextsPerClient));
    for (int c = 0; c < kClients; ++c) {
        std::vector<std::string> mine;
        for (const auto& text : received) {
            if (text.rfind(ClientText(c, -1), 0) == 0) {
                mine.push_back(text);
            }
        }
        ASSERT_EQ(mine.size(), static_cast<std::size_t>(kTextsPerClient)) << "client " << c;
        for (int n = 0; n < kTextsPerClient; ++n) {
            EXPECT_EQ(mine[n], ClientText(c, n));
        }
    }
    EXPECT_EQ(harness.window.Count(WM_APP_INPUT_TEXT), kClients * kTextsPerClient);
    EXPECT_EQ(harness.TakeLogs().size(), static_cast<std::size_t>(kClients * kTextsPerClient));
}

TEST_F(RunningServerTest, OneClientWaitingForRepliesKeepsItsOrder)
{
    HttpTestClient client(port);
    std::vector<std::string> sent;
    std::vector<std::string> expectedLogs;
    for (int n = 0; n < 60; ++n) {
        sent.push_back(std::string("t").append(std::to_string(n)));
        ASSERT_EQ(client.PostForm("/input?token=" + token, "text=" + sent.back()).status, 200);
        expectedLogs.push_back(kInputLine + sent.back());
        if (n % 3 == 0) {
            ASSERT_EQ(client.PostForm("/key?token=" + token, "vk=" + std::to_string(n)).status, 200);
            expectedLogs.push_back(kKeyLine + std::to_string(n) + KeyNameOf(n));
        }
    }
    EXPECT_EQ(harness.TakeTexts(), sent);
    EXPECT_EQ(harness.TakeLogs(), expectedLogs); // each request's line before its text, in order
    EXPECT_EQ(harness.TakeKeys().size(), 20u);
}

TEST_F(RunningServerTest, TextsQueuedBeforeStopAreStillDelivered)
{
    HttpTestClient client(port);
    ASSERT_EQ(client.PostForm("/input?token=" + token, "text=late").status, 200);
    harness.server->Stop(); // nothing pumped yet: the item and its message are still pending
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"late"});
    EXPECT_EQ(harness.window.Count(WM_APP_INPUT_TEXT), 1);
    EXPECT_EQ(harness.Statuses(), 1);
    harness.TakeLogs();
}

// ---------------------------------------------------------------------------------------------------
// Request ids: a request sent again with the id of an accepted one is answered but not typed again

const std::string kRepeat = " (repeat, ignored)";

struct IdStep {
    std::string path; // "/input" or "/key"
    std::string body; // without the token
    int status;
    std::vector<std::string> logs;
    std::vector<std::string> texts;
    std::vector<KeyPress> keys;
    std::vector<std::vector<PointerEvent>> pointers = {};
};

struct IdSequenceCase {
    const char* name;
    std::vector<IdStep> steps;
};

// clang-format off
const IdSequenceCase kIdSequences[] = {
    {"TextRepeatedTypedOnce", {
        {"/input", "text=hello&id=p.1", 200, {kInputLine + "hello"}, {"hello"}, {}},
        {"/input", "text=hello&id=p.1", 200, {kInputLine + "hello" + kRepeat}, {}, {}},
        {"/input", "text=hello&id=p.1", 200, {kInputLine + "hello" + kRepeat}, {}, {}}}},
    {"KeyRepeatedPressedOnce", {
        {"/key", "vk=13&id=p.2", 200, {kKeyLine + "13(ENTER)"}, {}, {13}},
        {"/key", "vk=13&id=p.2", 200, {kKeyLine + "13(ENTER)" + kRepeat}, {}, {}}}},
    {"IdsAreSharedByTheRoutes", {
        {"/input", "text=a&id=same", 200, {kInputLine + "a"}, {"a"}, {}},
        {"/key", "vk=8&id=same", 200, {kKeyLine + "8(BS)" + kRepeat}, {}, {}}}},
    {"NewIdsTypeTheSameTextAgain", {
        {"/input", "text=a&id=p.3", 200, {kInputLine + "a"}, {"a"}, {}},
        {"/input", "text=a&id=p.4", 200, {kInputLine + "a"}, {"a"}, {}}}},
    {"IdsAreCaseSensitive", {
        {"/input", "text=a&id=abc", 200, {kInputLine + "a"}, {"a"}, {}},
        {"/input", "text=a&id=ABC", 200, {kInputLine + "a"}, {"a"}, {}}}},
    {"WithoutIdEveryRequestIsTyped", {
        {"/input", "text=a", 200, {kInputLine + "a"}, {"a"}, {}},
        {"/input", "text=a", 200, {kInputLine + "a"}, {"a"}, {}},
        {"/key", "vk=9", 200, {kKeyLine + "9(TAB)"}, {}, {9}},
        {"/key", "vk=9", 200, {kKeyLine + "9(TAB)"}, {}, {9}}}},
    {"PointerRepeatedClickedOnce", {
        {"/pointer", "ev=move:3,4&ev=button:left,click&id=p.6", 200, {kPointerLine + "left click"}, {}, {}, {{Move(3, 4), Button(kLeft, kClick)}}},
        {"/pointer", "ev=move:3,4&ev=button:left,click&id=p.6", 200, {kPointerLine + "left click" + kRepeat}, {}, {}, {}}}},
    {"PointerMovesRepeatedMovedOnce", {
        {"/pointer", "ev=move:3,4&id=p.7", 200, {}, {}, {}, {{Move(3, 4)}}},
        {"/pointer", "ev=move:3,4&id=p.7", 200, {}, {}, {}, {}}}},
    {"PointerSharesIdsWithKeys", {
        {"/key", "vk=67&mods=ctrl&id=p.8", 200, {kKeyLine + "67 mods=ctrl"}, {}, {{67, ModifierCtrl}}},
        {"/pointer", "ev=wheel:1&id=p.8", 200, {kPointerLine + "wheel 1" + kRepeat}, {}, {}, {}},
        {"/key", "vk=67&mods=ctrl&id=p.8", 200, {kKeyLine + "67 mods=ctrl" + kRepeat}, {}, {}}}},
    {"RefusedPointerDoesNotTakeItsId", {
        {"/pointer", "ev=wheel:30&id=p.9", 400, {k400Line}, {}, {}, {}},
        {"/pointer", "ev=wheel:3&id=p.9", 200, {kPointerLine + "wheel 3"}, {}, {}, {{Wheel(3)}}}}},
    // A refused request is not accepted, so its id stays free for the corrected one.
    {"RefusedRequestDoesNotTakeItsId", {
        {"/key", "vk=300&id=p.5", 400, {k400Line}, {}, {}},
        {"/key", "vk=30&id=p.5", 200, {kKeyLine + "30"}, {}, {30}}}},
};
// clang-format on

void PrintTo(const IdSequenceCase& row, std::ostream* out)
{
    *out << row.name;
}

class RequestIdTest : public RunningServerTest, public ::testing::WithParamInterface<IdSequenceCase> {};

TEST_P(RequestIdTest, RepeatsAreAnsweredButNotQueued)
{
    HttpTestClient client(port);
    int step = 0;
    for (const IdStep& s : GetParam().steps) {
        const HttpReply reply = client.PostForm(s.path + "?token=" + token, s.body);
        EXPECT_EQ(reply.status, s.status) << "step " << step;
        EXPECT_EQ(reply.body, s.status == 400 && s.path == "/pointer" ? k400Body : "") << "step " << step;
        EXPECT_EQ(harness.TakeLogs(), s.logs) << "step " << step;
        EXPECT_EQ(harness.TakeTexts(), s.texts) << "step " << step;
        EXPECT_EQ(harness.TakeKeys(), s.keys) << "step " << step;
        EXPECT_EQ(harness.TakePointers(), s.pointers) << "step " << step;
        ++step;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RequestIdTest, ::testing::ValuesIn(kIdSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// Clients that send the same requests at the same moment, as a page whose retry overtakes its late
// first attempt: each id is typed once, whichever worker thread gets there first.
TEST_F(RunningServerTest, SameIdFromSeveralClientsAtOnceIsTypedOnce)
{
    constexpr int kClients = 4;
    constexpr int kIds = 40;
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            HttpTestClient client(port);
            for (int n = 0; n < kIds; ++n) {
                const std::string text = ClientText(0, n);
                if (client.PostForm("/input?token=" + token, "text=" + text + "&id=" + text).status != 200) {
                    ++failures;
                }
            }
        });
    }
    std::vector<std::string> received;
    auto collect = [&] {
        received.insert(received.end(), harness.texts.begin(), harness.texts.end());
        harness.texts.clear();
    };
    const bool all = PumpUntil([&] {
        collect();
        return harness.logs.size() >= static_cast<std::size_t>(kClients * kIds);
    });
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_TRUE(all);
    EXPECT_EQ(failures.load(), 0);
    PumpPending();
    collect();
    std::sort(received.begin(), received.end());
    std::vector<std::string> expected;
    for (int n = 0; n < kIds; ++n) {
        expected.push_back(ClientText(0, n));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);
    const auto logs = harness.TakeLogs();
    EXPECT_EQ(
        std::count_if(logs.begin(), logs.end(), [](const std::string& line) { return line.ends_with(kRepeat); }),
        (kClients - 1) * kIds);
}

// A second phone on the touchpad sends dozens of requests a second; a late retry of the first phone's
// request is still a repeat after more of them than the 1,024 ids that were all a server once kept.
TEST_F(RunningServerTest, IdsAreRememberedAcrossABurstOfAnotherPagesRequests)
{
    HttpTestClient client(port);
    ASSERT_EQ(client.PostForm("/input?token=" + token, "text=once&id=first-1").status, 200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"once"});
    constexpr int kBurst = static_cast<int>(CRecentRequestIds::kCapacity) + 100;
    for (int n = 0; n < kBurst; ++n) {
        ASSERT_EQ(client.PostForm("/pointer?token=" + token, "ev=move:1,0&id=second-" + std::to_string(n)).status,
                  200)
            << n;
        if (n % 64 == 0) {
            PumpPending(); // keeps the window's message queue short
        }
    }
    EXPECT_EQ(harness.TakePointers().size(), static_cast<std::size_t>(kBurst));
    harness.TakeLogs();
    EXPECT_EQ(client.PostForm("/input?token=" + token, "text=once&id=first-1").status, 200);
    EXPECT_TRUE(harness.TakeTexts().empty());
    EXPECT_EQ(harness.TakeLogs(), std::vector<std::string>{kInputLine + "once" + kRepeat});
}

TEST_F(RunningServerTest, ANewStartForgetsTheIds)
{
    ASSERT_EQ(HttpTestClient(port).PostForm("/input?token=" + token, "text=a&id=run").status, 200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"a"});
    harness.server->Stop();
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path(), options));
    const std::string second = harness.server->GetToken();
    ASSERT_EQ(HttpTestClient(port).PostForm("/input?token=" + second, "text=a&id=run").status, 200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"a"});
    harness.TakeLogs();
}

TEST(RecentRequestIds, FormOfAnId)
{
    const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
    EXPECT_TRUE(CRecentRequestIds::IsWellFormed(all.substr(0, 64)));
    EXPECT_TRUE(CRecentRequestIds::IsWellFormed(all.substr(64)));
    EXPECT_TRUE(CRecentRequestIds::IsWellFormed("-"));
    EXPECT_FALSE(CRecentRequestIds::IsWellFormed(""));
    EXPECT_FALSE(CRecentRequestIds::IsWellFormed(std::string(65, 'a')));
    for (int c = 0; c < 256; ++c) {
        const bool allowed = all.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(CRecentRequestIds::IsWellFormed(std::string("a") + static_cast<char>(c)), allowed) << c;
    }
}

std::string IdNumber(std::size_t n)
{
    return std::string("i").append(std::to_string(n));
}

// Every id for two minutes whatever else comes, the last 1,024 whatever their age, and never more than
// the maximum.
TEST(RecentRequestIds, RemembersTwoMinutesAndTheLast1024WithinABound)
{
    using namespace std::chrono_literals;
    const auto start = CRecentRequestIds::Clock::now();
    CRecentRequestIds ids;
    constexpr std::size_t kMany = 2 * CRecentRequestIds::kCapacity;
    for (std::size_t n = 0; n < kMany; ++n) {
        ASSERT_TRUE(ids.Remember(IdNumber(n), start));
    }
    EXPECT_FALSE(ids.Remember("i0", start + 119s)); // more than 1,024 came since, but within two minutes
    // Two minutes on, the next new id lets go of those beyond the last 1,024 that are older.
    EXPECT_TRUE(ids.Remember("later", start + 121s));
    EXPECT_TRUE(ids.Remember("i0", start + 121s));
    EXPECT_TRUE(ids.Remember(IdNumber(kMany - CRecentRequestIds::kCapacity), start + 121s));
    EXPECT_FALSE(ids.Remember(IdNumber(kMany - 1), start + 121s));
    EXPECT_FALSE(ids.Remember("later", start + 1h)); // the last 1,024 stay, however old
    ids.Clear();
    EXPECT_TRUE(ids.Remember("later", start + 1h));
}

TEST(RecentRequestIds, NeverHoldsMoreThanItsMaximum)
{
    const auto now = CRecentRequestIds::Clock::now();
    CRecentRequestIds ids;
    for (std::size_t n = 0; n < CRecentRequestIds::kMaximum + 10; ++n) {
        ASSERT_TRUE(ids.Remember(IdNumber(n), now));
    }
    EXPECT_FALSE(ids.Remember("i10", now)); // the oldest ten went, even within two minutes
    EXPECT_TRUE(ids.Remember("i9", now));
    EXPECT_FALSE(ids.Remember(IdNumber(CRecentRequestIds::kMaximum + 9), now));
}

// ---------------------------------------------------------------------------------------------------
// Connections that hold a worker

TEST_F(RunningServerTest, ClientIsServedWhileFiftyIdleConnectionsAreOpen)
{
    IdleConnections idle(port, 50);
    ASSERT_EQ(idle.Size(), 50u);
    // A phone's text gets through while the idle connections still hold their workers: it is not
    // served by waiting for them to time out (they are closed after the keep-alive wait).
    const int openBefore = idle.StillOpen();
    EXPECT_EQ(HttpTestClient(port).PostForm("/input?token=" + token, "text=through").status, 200);
    const int openAfter = idle.StillOpen();
    idle.Close();
    EXPECT_GE(openBefore, 20);
    EXPECT_GE(openAfter, openBefore - 2) << "the text was answered only after the idle connections were dropped";
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"through"});
    harness.TakeLogs();
}

// ---------------------------------------------------------------------------------------------------
// Requests bounded before they are read, and connections bounded per address

struct BoundCase {
    const char* name;
    std::string request; // what the client sends, and then nothing more
    int status;
};

std::vector<BoundCase> BoundCases(const std::string& token)
{
    const std::string input = "POST /input?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string get = "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string headerLines;
    for (int i = 0; i < 101; ++i) {
        headerLines += "X-Line-" + std::to_string(i) + ": y\r\n";
    }
    const std::string bigLine = "X-Big: " + std::string(7000, 'b') + "\r\n";
    // Bodies: only the head is sent, so each answer comes before the body was read. Heads beyond their
    // bounds end nowhere: the answer comes before their end.
    return {
        {"BodyLongerThan8KiB", input + form + "Content-Length: 8193\r\n\r\n", 413},
        {"BodyOf64MiB", input + form + "Content-Length: 67108864\r\n\r\n", 413},
        {"BodyOf64MiBWithoutToken", "POST /nowhere HTTP/1.1\r\n" + form + "Content-Length: 67108864\r\n\r\n", 413},
        {"ChunkedBody", input + form + "Transfer-Encoding: chunked\r\n\r\n", 411},
        {"PostWithoutLength", input + form + "\r\n", 411},
        {"MultipartBody", input + "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 100\r\n\r\n", 415},
        {"PlainTextBody", input + "Content-Type: text/plain\r\nContent-Length: 6\r\n\r\n", 415},
        {"BodyWithoutType", input + "Content-Length: 6\r\n\r\n", 415},
        {"TwoDifferentLengths", input + form + "Content-Length: 6\r\nContent-Length: 7\r\n\r\n", 400},
        {"LengthNotANumber", input + form + "Content-Length: 6x\r\n\r\n", 400},
        {"GetWithBodyLongerThan8KiB", get + "Content-Length: 8193\r\n\r\n", 413},
        {"HeadWithChunkedBody", "HEAD /?token=" + token + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"RequestLineLongerThan8KiB", "GET /" + std::string(9000, 'a'), 414},
        {"HeaderLineLongerThan8KiB", get + "X-Long: " + std::string(9000, 'a'), 431},
        {"HeaderLineOfAMiB", get + "X-Long: " + std::string(1 << 20, 'a'), 431},
        {"MoreThan100HeaderLines", get + headerLines, 431},
        {"HeadLongerThan16KiB", get + bigLine + bigLine + bigLine, 431},
    };
}

// Heads that the HTTP library would read otherwise than a plain reading does (a method with a space
// before it, a bare LF, a folded line): each is refused whole, whatever its body, token or not.
std::vector<BoundCase> MismatchCases(const std::string& token)
{
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string input = "POST /input?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string huge = "Content-Length: 1041235968\r\n\r\n";
    return {
        {"SpaceBeforeTheMethod", " POST /x HTTP/1.1\r\n" + form + huge, 400},
        {"TabAfterTheMethod", "POST\t/x HTTP/1.1\r\n" + form + huge, 400},
        {"TwoSpacesAfterTheMethod", "POST  /x HTTP/1.1\r\n" + form + huge, 400},
        {"LowerCaseMethod", "post /x HTTP/1.1\r\n" + form + huge, 400},
        {"LengthEndingInABareLf", "POST /x HTTP/1.1\r\n" + form + "Content-Length: 5\n\r\n", 400},
        {"UrlEncodedTypeWithABareLfBeforeMultipart",
         input +
             "Content-Type: application/x-www-form-urlencoded\nContent-Type: multipart/form-data; boundary=b\r\n"
             "Content-Length: 100\r\n\r\n",
         400},
        {"BareCrInAHeader", input + "X-A: b\rContent-Length: 5\r\n\r\n", 400},
        {"FoldedHeaderLine", input + form + "Content-Length: 5\r\n X-Folded: 1\r\n\r\n", 400},
        {"SpaceBeforeTheColon", input + form + "Content-Length : 5\r\n\r\n", 400},
        {"TwoEqualLengths", input + form + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n", 400},
        {"TwoContentTypes", input + form + form + "Content-Length: 5\r\n\r\n", 400},
        {"PercentEncodedType", input + "Content-Type: multipart%2Fform-data\r\nContent-Length: 5\r\n\r\n", 400},
        {"NulInTheTarget", std::string("GET /\0x HTTP/1.1\r\n\r\n", 21), 400},
        {"VersionNineNine", "GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"UnknownMethod", "BREW /pot HTTP/1.1\r\n\r\n", 400},
        {"TwoQuestionMarks", "GET /?token=" + token + "?x HTTP/1.1\r\n\r\n", 400},
        {"EmptyLineBeforeTheRequest", "\r\nGET / HTTP/1.1\r\n\r\n", 400},
        {"PostWithABareLfLengthOnly", "POST /x HTTP/1.1\r\n" + form + "Content-Length: 5\n\r\nabcde", 400},
        {"ChunkedAfterALength", input + form + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"PutWithoutLength", "PUT /x HTTP/1.1\r\n\r\n", 411},
    };
}

// Requests that reach a handler but cannot pass its token check: refused at their head, before any
// body is read, with the handler's own answer.
std::vector<BoundCase> ForbiddenCases(const std::string& token)
{
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    std::string wrong = token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    return {
        {"WrongTokenWithABody",
         "POST /input?token=" + wrong + " HTTP/1.1\r\n" + form + "Content-Length: 8000\r\n\r\n", 403},
        {"WrongFirstTokenRightSecond",
         "POST /key?token=" + wrong + "&token=" + token + " HTTP/1.1\r\n" + form + "Content-Length: 8000\r\n\r\n",
         403},
        {"NoTokenAndNoBody", "POST /key?vk=13 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 403},
        {"NoTokenAndAPageRequest", "GET /vantoro.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
        {"UpperCaseToken", "GET /?token=" + UpperCase(token) + " HTTP/1.1\r\n\r\n", 403},
    };
}

// A refused request is answered and its connection closed at once, whatever the client sends next or
// keeps back: within about a second (the HTTP library alone would wait 5 s for more, and then read on).
constexpr std::chrono::milliseconds kRefusalWait{1500};

void ExpectRefusedAtOnce(int port, const BoundCase& row)
{
    SCOPED_TRACE(row.name);
    RawConnection connection(port);
    ASSERT_TRUE(connection.Connected());
    const auto start = std::chrono::steady_clock::now();
    (void)connection.Send(row.request); // the server may close before it has taken everything
    EXPECT_EQ(connection.ReadStatus(kRefusalWait), row.status);
    const auto answered = std::chrono::steady_clock::now() - start;
    EXPECT_LT(answered, kRefusalWait);
    EXPECT_TRUE(connection.WaitClosed(kRefusalWait));
    EXPECT_LT(std::chrono::steady_clock::now() - start, answered + kRefusalWait);
    // One answer: nothing after it was read as a further request.
    const std::string& received = connection.Received();
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;
    if (row.status == 403) {
        EXPECT_EQ(ParseRawReply(received).body, "Forbidden");
        EXPECT_EQ(ParseRawReply(received).contentType, std::optional<std::string>("text/plain"));
    }
}

TEST_F(RunningServerTest, RequestsBeyondTheBoundsAreRefusedBeforeTheyAreRead)
{
    for (const BoundCase& row : BoundCases(token)) {
        ExpectRefusedAtOnce(port, row);
    }
    // None of them reached a route, and the server goes on serving.
    EXPECT_TRUE(harness.TakeLogs().empty());
    EXPECT_TRUE(harness.TakeTexts().empty());
    EXPECT_EQ(HttpTestClient(port).Get("/?token=" + token).body, kPageBytes);
    harness.TakeLogs();
}

TEST_F(RunningServerTest, HeadsTheLibraryWouldReadOtherwiseAreRefusedWhole)
{
    for (const BoundCase& row : MismatchCases(token)) {
        ExpectRefusedAtOnce(port, row);
    }
    EXPECT_TRUE(harness.TakeLogs().empty());
    EXPECT_TRUE(harness.TakeTexts().empty());
    EXPECT_EQ(HttpTestClient(port).Get("/?token=" + token).body, kPageBytes);
    harness.TakeLogs();
}

TEST_F(RunningServerTest, RequestsThatCannotPassTheTokenCheckAreRefusedAtTheirHead)
{
    for (const BoundCase& row : ForbiddenCases(token)) {
        ExpectRefusedAtOnce(port, row);
    }
    EXPECT_TRUE(harness.TakeLogs().empty());
    // The token may still come in a form body, and a path no route serves keeps the library's answer.
    EXPECT_EQ(HttpTestClient(port).PostForm("/input", "text=body&token=" + token).status, 200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"body"});
    EXPECT_EQ(HttpTestClient(port).Get("/nowhere").status, 404);
    harness.TakeLogs();
}

// After an answer that refuses or fails, or to a request whose body no route reads, the connection
// ends: what follows on it is never read as a request.
TEST_F(RunningServerTest, NothingAfterARefusalOrAnUnreadBodyIsReadAsARequest)
{
    const std::string page = "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Pipelined {
        const char* name;
        std::string bytes;
        int status;
    };
    const Pipelined rows[] = {
        {"AfterVersionNineNine", "GET / HTTP/9.9\r\nX-A: b\r\n\r\n" + page + page, 400},
        {"AfterNotFound", "GET /nowhere HTTP/1.1\r\n\r\n" + page, 404},
        {"AfterAHandlersRefusal",
         "POST /key?token=" + token + "&vk=999 HTTP/1.1\r\nContent-Length: 0\r\n\r\n" + page, 400},
        {"GetWithABody",
         "GET /?token=" + token + " HTTP/1.1\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" +
             page + page,
         200},
    };
    for (const Pipelined& row : rows) {
        SCOPED_TRACE(row.name);
        RawConnection connection(port);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(connection.Send(row.bytes));
        EXPECT_EQ(connection.ReadStatus(kRefusalWait), row.status);
        EXPECT_TRUE(connection.WaitClosed(kRefusalWait));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kRefusalWait);
        EXPECT_EQ(connection.Received().find("HTTP/1.1", 1), std::string::npos) << connection.Received();
    }
    harness.TakeLogs();
}

TEST_F(RunningServerTest, RequestsAtTheBoundsAreServed)
{
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string text(8192 - 5, 't');
    std::string hundredLines;
    for (int i = 0; i < 98; ++i) { // with Host and Connection, 100
        hundredLines += "X-Line-" + std::to_string(i) + ": y\r\n";
    }
    const std::string get = "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    const std::string fullLine = "X-Full: " + std::string(8192 - 10, 'f') + "\r\n"; // 8,192 with its line end
    EXPECT_EQ(SendRawRequest(port, "POST /input?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form +
                                       "Content-Length: 8192\r\nConnection: close\r\n\r\ntext=" + text)
                  .status,
              200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{text});
    EXPECT_EQ(SendRawRequest(port, get + hundredLines + "\r\n").body, kPageBytes);
    EXPECT_EQ(SendRawRequest(port, get + fullLine + "\r\n").body, kPageBytes);
    // Form bodies with a charset, and empty bodies of any type, as browsers send them.
    EXPECT_EQ(SendRawRequest(port, "POST /key?token=" + token +
                                       " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded;charset=UTF-8\r\n"
                                       "Content-Length: 5\r\nConnection: close\r\n\r\nvk=13")
                  .status,
              200);
    EXPECT_EQ(SendRawRequest(port, "POST /key?token=" + token +
                                       "&vk=9 HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                                       "Connection: close\r\n\r\n")
                  .status,
              200);
    EXPECT_EQ(harness.TakeKeys(), (std::vector<KeyPress>{13, 9}));
    harness.TakeLogs();
}

// A body or header line of tens of MiB sent in full: refused at its head, and the server's memory does
// not grow by its size (this test process is the server).
TEST_F(RunningServerTest, HugeBodiesAndHeaderLinesDoNotGrowMemory)
{
    struct Huge {
        const char* name;
        std::string prefix;
        std::size_t filler;
        std::string suffix;
        bool chunked;
        int status;
    };
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const Huge rows[] = {
        {"Body64MiB", "POST /nowhere HTTP/1.1\r\n" + form + "Content-Length: 67108864\r\n\r\n", 64u << 20, "", false,
         413},
        {"Chunked32MiB", "POST /input?token=" + token + " HTTP/1.1\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n",
         32u << 20, "", true, 411},
        {"HeaderLine48MiB", "GET / HTTP/1.1\r\nX-Long: ", 48u << 20, "\r\n\r\n", false, 431},
    };
    for (const Huge& row : rows) {
        SCOPED_TRACE(row.name);
        const HugeResult result = SendHuge(port, row.prefix, row.filler, row.suffix, row.chunked);
        EXPECT_EQ(result.status, row.status);
        ASSERT_GE(result.growthMiB, 0);
        EXPECT_LT(result.growthMiB, 16.0);
    }
    EXPECT_EQ(HttpTestClient(port).Get("/?token=" + token).body, kPageBytes);
    harness.TakeLogs();
}

// A request head must be complete 5 s after its first byte: a client that trickles it is answered 408
// and closed. One that sends nothing is closed after the keep-alive wait, without an answer.
TEST_F(RunningServerTest, TricklingAndSilentClientsAreClosed)
{
    struct Slow {
        const char* name;
        std::string first; // sent at once; then one byte every 200 ms while anything was sent
        int status;
    };
    const Slow rows[] = {
        {"TricklesAHead", "GET /?token=" + token + " HTTP/1.1\r\nX-Slow: ", 408},
        {"TricklesBeforeTheRequestLineEnds", "G", 408},
        {"SendsNothing", "", 0},
    };
    for (const Slow& row : rows) {
        SCOPED_TRACE(row.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.Connected());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(connection.Send(row.first));
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            if (!row.first.empty()) {
                (void)connection.Send("a");
            }
            closed = connection.WaitClosed(std::chrono::milliseconds(200));
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(closed);
        const std::chrono::milliseconds least =
            row.first.empty() ? std::chrono::seconds(CSimpleHttpServer::kKeepAliveSeconds) : CGuardedHttpServer::kRequestDeadline;
        EXPECT_GE(took, least - std::chrono::milliseconds(100));
        const std::string& received = connection.Received();
        EXPECT_EQ(received.empty() ? 0 : std::atoi(received.c_str() + received.find(' ') + 1), row.status);
    }
    EXPECT_TRUE(harness.TakeLogs().empty());
}

namespace {

// Handler faults that hold requests in their handler until released, as a slow handler would.
std::atomic<int> g_heldCount{0};
std::atomic<int> g_holdLimit{0};
std::atomic<bool> g_release{false};

void HoldUntilReleased()
{
    if (g_heldCount.fetch_add(1) >= g_holdLimit.load()) {
        return;
    }
    (void)WaitUntil([] { return g_release.load(); }, std::chrono::seconds(60));
}

class ScopedHold {
  public:
    explicit ScopedHold(int limit)
    {
        g_heldCount.store(0);
        g_holdLimit.store(limit);
        g_release.store(false);
        server_testing::SetHandlerFault(HoldUntilReleased);
    }
    ~ScopedHold()
    {
        Release();
        server_testing::SetHandlerFault(nullptr);
    }
    void Release() { g_release.store(true); }
    bool WaitHeld(int count) const
    {
        return WaitUntil([&] { return g_heldCount.load() >= count; });
    }
};

std::string InputRequest(const std::string& token, const std::string& text)
{
    return "POST /input?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(5 + text.size()) +
           "\r\nConnection: close\r\n\r\ntext=" + text;
}

} // namespace

// One address holds at most 16 connections; the next ones from it are closed at once, logged once for
// the burst, and a phone at another address is served meanwhile. 127.0.0.2 plays the other machine.
TEST_F(RunningServerTest, OneAddressHoldsAtMostSixteenConnections)
{
    constexpr int kCap = static_cast<int>(CGuardedHttpServer::kMaxConnectionsPerAddress);
    ScopedHold hold(kCap);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < kCap; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
        ASSERT_TRUE(held.back()->Connected());
        ASSERT_TRUE(held.back()->Send(InputRequest(token, "held")));
    }
    ASSERT_TRUE(hold.WaitHeld(kCap)); // each of them in its handler, holding its connection

    std::vector<std::unique_ptr<RawConnection>> refused;
    for (int i = 0; i < 30; ++i) {
        refused.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
    }
    for (const auto& connection : refused) {
        EXPECT_TRUE(connection->WaitClosed(std::chrono::seconds(20)));
        EXPECT_TRUE(connection->Received().empty());
    }
    RawConnection phone(port, "127.0.0.1");
    ASSERT_TRUE(phone.Send(InputRequest(token, "phone")));
    EXPECT_EQ(phone.ReadStatus(std::chrono::seconds(20)), 200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"phone"});

    hold.Release();
    for (const auto& connection : held) {
        EXPECT_EQ(connection->ReadStatus(std::chrono::seconds(20)), 200);
        EXPECT_TRUE(connection->WaitClosed(std::chrono::seconds(20)));
    }
    // Their connections are gone: the address is served again.
    RawConnection again(port, "127.0.0.2");
    ASSERT_TRUE(again.Send(InputRequest(token, "again")));
    EXPECT_EQ(again.ReadStatus(std::chrono::seconds(20)), 200);
    EXPECT_TRUE(PumpUntil([&] { return harness.texts.size() == kCap + 1; }, std::chrono::seconds(20)));

    const auto logs = harness.TakeLogs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(),
                         "[127.0.0.2] Too many connections from this address: 16 are open, more are closed at once"),
              1);
}

namespace {

// Clients that hold connections the way a hostile one on the LAN can: from each address 16 connections,
// each trickling a token-less request a byte at a time (half of them a complete one, half a head that
// never ends), and connecting again as soon as the server closes one.
class TricklingClients {
  public:
    TricklingClients(int port, const std::vector<std::string>& addresses) : port(port)
    {
        for (const std::string& address : addresses) {
            for (std::size_t i = 0; i < CGuardedHttpServer::kMaxConnectionsPerAddress; ++i) {
                clients.push_back(Client{address, i % 2 == 0, nullptr, 0});
            }
        }
        thread = std::thread([this] { Run(); });
    }
    ~TricklingClients()
    {
        stop.store(true);
        thread.join();
    }
    TricklingClients(const TricklingClients&) = delete;
    TricklingClients& operator=(const TricklingClients&) = delete;
    [[nodiscard]] int Connects() const { return connects.load(); }

  private:
    struct Client {
        std::string from;
        bool complete;
        std::unique_ptr<RawConnection> connection;
        std::size_t sent;
    };
    void Run()
    {
        const std::string complete = "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                     "application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\ntext=slow";
        const std::string endless = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(1 << 20, 's');
        while (!stop.load()) {
            for (Client& client : clients) {
                const std::string& request = client.complete ? complete : endless;
                if (client.connection == nullptr || client.sent >= request.size() ||
                    !client.connection->Send(request.substr(client.sent, 1))) {
                    client.connection = std::make_unique<RawConnection>(port, client.from.c_str());
                    client.sent = 0;
                    connects.fetch_add(1);
                    continue;
                }
                ++client.sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    int port;
    std::vector<Client> clients;
    std::atomic<bool> stop{false};
    std::atomic<int> connects{0};
    std::thread thread;
};

std::vector<std::string> LoopbackAddresses(int first, int count)
{
    std::vector<std::string> addresses;
    for (int i = first; i < first + count; ++i) {
        addresses.push_back("127.0." + std::to_string(i / 250) + "." + std::to_string(2 + i % 250));
    }
    return addresses;
}

} // namespace

// Slow clients from four addresses hold no worker: a phone at a fifth is answered within a second,
// every time, while they trickle and reconnect.
TEST_F(RunningServerTest, APhoneIsAnsweredWhileFourAddressesTrickleRequests)
{
    TricklingClients slow(port, LoopbackAddresses(0, 4)); // 127.0.0.2 to 127.0.0.5
    ASSERT_TRUE(WaitUntil([&] { return slow.Connects() >= 64; }));
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) { // past the slow clients' deadlines of 5 s
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        RawConnection phone(port, "127.0.0.6");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(phone.Send(InputRequest(token, "phone")));
        EXPECT_EQ(phone.ReadStatus(std::chrono::seconds(3)), 200) << "request " << i;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() / 2], 1000.0) << "median";
    EXPECT_LT(ms.back(), 2000.0) << "slowest";
    EXPECT_GT(slow.Connects(), 64) << "the slow clients were closed and came back";
    EXPECT_TRUE(PumpUntil([&] { return harness.texts.size() >= 10; }));
    EXPECT_EQ(std::count(harness.texts.begin(), harness.texts.end(), "phone"), 10);
    EXPECT_EQ(std::count(harness.texts.begin(), harness.texts.end(), "slow"), 0);
    harness.TakeTexts();
    harness.TakeLogs();
}

// With every worker taken, a burst of connections from many addresses is admitted only within the bound
// on open sockets, the log says why requests wait and who holds the workers, and a phone still gets in.
TEST_F(RunningServerTest, ABurstWhileEveryWorkerIsBusyKeepsTheOpenSocketsBounded)
{
    constexpr int kWorkers = static_cast<int>(CSimpleHttpServer::kMaxWorkerThreads);
    ScopedHold hold(kWorkers);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (const std::string& address : LoopbackAddresses(0, 4)) {
        for (std::size_t i = 0; i < CGuardedHttpServer::kMaxConnectionsPerAddress; ++i) {
            held.push_back(std::make_unique<RawConnection>(port, address.c_str()));
            ASSERT_TRUE(held.back()->Send(InputRequest(token, "held")));
        }
    }
    ASSERT_TRUE(hold.WaitHeld(kWorkers));

    std::atomic<bool> sampling{true};
    std::atomic<std::size_t> most{0};
    std::thread sampler([&] {
        while (sampling.load()) {
            most.store(std::max(most.load(), harness.server->GetOpenConnectionCount()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::unique_ptr<RawConnection>> burst;
    for (const std::string& address : LoopbackAddresses(10, 40)) {
        for (int i = 0; i < 20; ++i) {
            burst.push_back(std::make_unique<RawConnection>(port, address.c_str()));
            (void)burst.back()->Send("G"); // a head begun: held for its deadline of 5 s, not the idle 2 s
        }
    }
    RawConnection phone(port, "127.0.0.9");
    ASSERT_TRUE(phone.Send(InputRequest(token, "phone")));
    EXPECT_TRUE(WaitUntil(
        [&] { return harness.server->GetOpenConnectionCount() <= CGuardedHttpServer::kMaxOpenConnections; }));
    std::vector<std::string> logs;
    EXPECT_TRUE(PumpUntil([&] {
        for (std::string& line : harness.TakeLogs()) {
            logs.push_back(std::move(line));
        }
        return std::any_of(logs.begin(), logs.end(),
                           [](const std::string& line) { return line.rfind("All 64", 0) == 0; });
    }));
    hold.Release();
    EXPECT_EQ(phone.ReadStatus(std::chrono::seconds(20)), 200);
    sampling.store(false);
    sampler.join();
    // Sockets shut down to make room count until their worker or the loop lets go of them; while too many
    // wait, newcomers are closed at once, however far behind the loop is.
    EXPECT_LE(most.load(), CGuardedHttpServer::kMaxOpenConnections + CGuardedHttpServer::kMaxClosingSockets);
    // Under Wine 800 connects take longer than the heads' deadline of 5 s, so the burst is not all open
    // at once there; on Linux it reaches the bound.
    EXPECT_GE(most.load(), CGuardedHttpServer::kMaxOpenConnections / 2) << "the burst filled the server";
    const auto full = std::find_if(logs.begin(), logs.end(),
                                   [](const std::string& line) { return line.rfind("All 64", 0) == 0; });
    ASSERT_NE(full, logs.end());
    EXPECT_EQ(*full, "All 64 workers are busy, requests wait; held by 127.0.0.2 (16), 127.0.0.3 (16), 127.0.0.4 "
                     "(16), 127.0.0.5 (16), 127.0.0.9 (1)");
    EXPECT_TRUE(PumpUntil([&] { return harness.texts.size() >= static_cast<std::size_t>(kWorkers) + 1; }));
    harness.TakeTexts();
    harness.TakeLogs();
}

// Stop shuts every connection down at once, whatever its client does, and a request still in its
// handler then queues nothing: no input of this run arrives after Stop.
TEST_F(RunningServerTest, StopClosesIdleTricklingAndBusyConnectionsAtOnce)
{
    ScopedHold hold(1);
    RawConnection busy(port);
    ASSERT_TRUE(busy.Send(InputRequest(token, "busy")));
    ASSERT_TRUE(hold.WaitHeld(1));
    RawConnection idle(port);
    RawConnection keptAlive(port);
    ASSERT_TRUE(keptAlive.Send("HEAD /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(keptAlive.ReadStatus(std::chrono::seconds(20)), 200);
    RawConnection trickling(port);
    ASSERT_TRUE(trickling.Send("GET /?token=" + token + " HTTP/1.1\r\nX-Slow: a"));
    // A client that asked for a large file and reads none of it: the server's send has to wait.
    WriteFile(std::filesystem::path(webRoot.Path()) / L"large.js", std::string(32u << 20, 'j'));
    RawConnection notReading(port);
    ASSERT_TRUE(notReading.Send("GET /large.js?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::vector<std::string> seen;
    ASSERT_TRUE(PumpUntil([&] {
        for (std::string& line : harness.TakeLogs()) {
            seen.push_back(std::move(line));
        }
        return std::find(seen.begin(), seen.end(), "http 200 OK") != seen.end(); // it is sending
    }));
    harness.window.ResetCounts();

    const auto start = std::chrono::steady_clock::now();
    harness.server->Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << "Stop is meant to return within about 100 ms";
    EXPECT_EQ(harness.server->GetState(), ServerState::Stopped);
    for (RawConnection* connection : {&busy, &idle, &keptAlive, &trickling}) {
        EXPECT_TRUE(connection->WaitClosed(std::chrono::seconds(20)));
    }
    notReading.Close();
    hold.Release(); // the held handler goes on after the stop: its text must not arrive
    (void)PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(harness.TakeTexts().empty());
    EXPECT_TRUE(harness.TakeLogs().empty());
    EXPECT_EQ(harness.Statuses(), 1);

    // A new start on the same port works as always, and input arrives again. It waits for no worker:
    // not even the one whose client reads nothing was left waiting for its send.
    const auto restart = std::chrono::steady_clock::now();
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path(), options));
    EXPECT_LT(std::chrono::steady_clock::now() - restart, std::chrono::seconds(3));
    const std::string second = harness.server->GetToken();
    EXPECT_EQ(HttpTestClient(port).PostForm("/input?token=" + second, "text=next").status, 200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"next"});
    harness.TakeLogs();
}

TEST(WorkerPool, GrowsWhileEveryWorkerIsBusyUpToItsMaximumAndLetsTheExtraOnesGo)
{
    CWorkerPool pool(2, 6);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    std::atomic<int> running{0};
    std::atomic<int> done{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 10; ++i) {
        pool.enqueue([&] {
            ++running;
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++done;
        });
    }
    EXPECT_TRUE(WaitUntil([&] { return running.load() == 6; }));
    EXPECT_EQ(pool.ThreadCount(), 6u); // the other four jobs wait for a free worker
    release = true;
    EXPECT_TRUE(WaitUntil([&] { return done.load() == 10; }));
    EXPECT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 2; }));
    pool.shutdown();
}

TEST_F(RunningServerTest, OneKeepAliveConnectionCarriesAHundredRequests)
{
    // The page sends as you type on one connection; the library's default closed it after 5 requests.
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(std::chrono::seconds(30));
    int connections = 0;
    client.set_socket_options([&](socket_t) { ++connections; });
    for (int n = 0; n < 100; ++n) {
        auto reply = client.Post(("/input?token=" + token).c_str(), "text=k", "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << "request " << n;
        ASSERT_EQ(reply->status, 200) << "request " << n;
    }
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(harness.TakeTexts().size(), 100u);
    harness.TakeLogs();
}

// ---------------------------------------------------------------------------------------------------
// Queues without a window

TEST(ServerQueues, StatusLineReasonPhrases)
{
    CSimpleHttpServer server; // no window yet: nothing is posted, the items still queue
    for (int status : {200, 400, 403, 404, 500, 418}) {
        server.LogHttpStatus(status);
    }
    std::vector<std::string> lines;
    std::string line;
    while (server.PopLog(line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"http 200 OK", "http 400 Bad Request", "http 403 Forbidden",
                                        "http 404 Not Found", "http 500 Internal Server Error", "http 418 "}));
}

TEST(ServerQueues, EmptyQueuesLeaveTheOutputUntouched)
{
    CSimpleHttpServer server;
    std::string text = "unchanged";
    KeyPress key(7, ModifierAlt);
    std::vector<PointerEvent> events(2);
    EXPECT_FALSE(server.PopText(text));
    EXPECT_FALSE(server.PopLog(text));
    EXPECT_FALSE(server.PopKey(key));
    EXPECT_FALSE(server.PopPointer(events));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(key, KeyPress(7, ModifierAlt));
    EXPECT_EQ(events.size(), 2u);
    server.PushText("a");
    server.PushText("b");
    server.PushKey(13);
    EXPECT_TRUE(server.PopText(text));
    EXPECT_EQ(text, "a");
    EXPECT_TRUE(server.PopText(text));
    EXPECT_EQ(text, "b");
    EXPECT_TRUE(server.PopKey(key));
    EXPECT_EQ(key, KeyPress(13));
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override { port = FindFreePort(); }
    void TearDown() override { harness.ExpectQueuesMatchMessages(); }
    WebRoot webRoot;
    ServerHarness harness;
    int port = 0;
};

TEST(Token, ThirtyTwoLowerCaseHexDigitsAndFresh)
{
    const std::regex form("^[0-9a-f]{32}$");
    const std::string first = MakeToken();
    const std::string second = MakeToken();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
}

// Each state notification carries the state it announces, in the order the states came.
TEST_F(LifecycleTest, NotificationsCarryTheStatesInOrder)
{
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    harness.server->Stop();
    PumpPending();
    EXPECT_EQ(harness.window.Values(WM_APP_SERVER_STATUS),
              (std::vector<int>{static_cast<int>(ServerState::Starting), static_cast<int>(ServerState::Running),
                                static_cast<int>(ServerState::Stopped)}));
}

TEST_F(LifecycleTest, StartPostsStartingAndRunningStopPostsOnce)
{
    EXPECT_EQ(harness.server->GetState(), ServerState::Stopped);
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    EXPECT_EQ(harness.server->GetPort(), port);
    EXPECT_TRUE(harness.server->GetLastErrorText().empty());
    PumpPending();
    EXPECT_EQ(harness.Statuses(), 2);
    harness.server->Stop();
    EXPECT_EQ(harness.server->GetState(), ServerState::Stopped);
    PumpPending();
    EXPECT_EQ(harness.Statuses(), 3);
    EXPECT_FALSE(CanConnect(port));
}

TEST_F(LifecycleTest, RestartOnTheSamePortAfterServing)
{
    // The server closes its connections first, so they linger on the port after Stop; that must not
    // block the next start on it.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(harness.StartRunning(port, webRoot.Path())) << run;
        EXPECT_EQ(HttpTestClient(port).Get("/?token=" + harness.server->GetToken()).status, 200) << run;
        // Read until the server closes: it closes first, and its side of the connection lingers.
        EXPECT_EQ(SendRawRequest(port, "GET /?token=" + harness.server->GetToken() +
                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                      .status,
                  200)
            << run;
        harness.server->Stop();
    }
    harness.TakeLogs();
}

TEST_F(LifecycleTest, SecondStartWhileRunningIsRefused)
{
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    PumpPending();
    const std::string token = harness.server->GetToken();
    const int statuses = harness.Statuses();

    EXPECT_FALSE(harness.server->Start(harness.window.Handle(), FindFreePort(), L"C:\\elsewhere"));
    EXPECT_EQ(harness.server->GetState(), ServerState::Running);
    EXPECT_EQ(harness.server->GetToken(), token);
    EXPECT_EQ(harness.server->GetPort(), port);
    EXPECT_EQ(harness.server->GetWebRoot().wstring(), webRoot.Path());
    EXPECT_TRUE(harness.server->GetLastErrorText().empty());
    PumpPending();
    EXPECT_EQ(harness.Statuses(), statuses);
    EXPECT_EQ(HttpTestClient(port).Get("/?token=" + token).status, 200);
    harness.server->Stop();
    harness.TakeLogs();
}

TEST_F(LifecycleTest, NewStartGivesNewTokenAndTheOldOneIsRefused)
{
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    const std::string first = harness.server->GetToken();
    harness.server->Stop();
    EXPECT_EQ(harness.server->GetToken(), first); // Stop keeps it; only a new start replaces it
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    const std::string second = harness.server->GetToken();
    EXPECT_TRUE(std::regex_match(second, std::regex("^[0-9a-f]{32}$")));
    EXPECT_NE(first, second);

    HttpTestClient client(port);
    EXPECT_EQ(client.Get("/?token=" + first).status, 403);
    EXPECT_EQ(client.PostForm("/input?token=" + first, "text=x").status, 403);
    EXPECT_EQ(client.Get("/?token=" + second).status, 200);
    harness.server->Stop();
    EXPECT_EQ(harness.TakeLogs(), (std::vector<std::string>{kPeer + "GET /", k200}));
    harness.ExpectQueuesMatchMessages();
}

// Plain requests follow the options of the start that serves them: on for one run, off again for the next.
TEST_F(LifecycleTest, PlainRequestsHoldForTheirStartOnly)
{
    for (const bool plain : {true, false, true}) {
        SCOPED_TRACE(plain ? "on" : "off");
        ASSERT_TRUE(harness.StartRunning(port, webRoot.Path(), ServerOptions{.plainRequests = plain}));
        const HttpReply reply =
            HttpTestClient(port).PostForm("/input?token=" + harness.server->GetToken(), "text=run");
        EXPECT_EQ(reply.status, plain ? 200 : 403);
        EXPECT_EQ(harness.TakeTexts(), plain ? std::vector<std::string>{"run"} : std::vector<std::string>{});
        harness.server->Stop();
        harness.TakeLogs();
    }
}

TEST_F(LifecycleTest, StopWithoutThreadPostsOnceWhenAWindowIsKnown)
{
    harness.server->Stop(); // never started: no window known yet, nothing to post to
    EXPECT_EQ(harness.server->GetState(), ServerState::Stopped);
    PumpPending();
    EXPECT_EQ(harness.Statuses(), 0);

    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    harness.server->Stop();
    PumpPending();
    const int statuses = harness.Statuses();
    harness.server->Stop(); // no thread any more
    EXPECT_EQ(harness.server->GetState(), ServerState::Stopped);
    PumpPending();
    EXPECT_EQ(harness.Statuses(), statuses + 1);
}

TEST_F(LifecycleTest, DestructorWhileRunningStopsAndPostsOnce)
{
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    PumpPending();
    const int statuses = harness.Statuses();
    harness.server.reset();
    PumpPending();
    EXPECT_EQ(harness.Statuses(), statuses + 1);
    EXPECT_FALSE(CanConnect(port));
}

TEST_F(LifecycleTest, StopWhileStartingEndsTheThreadEveryTime)
{
    // Start and Stop back to back: Stop meets the listening thread before, during and after its bind.
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(harness.server->Start(harness.window.Handle(), port, webRoot.Path())) << round;
        harness.server->Stop();
        ASSERT_EQ(harness.server->GetState(), ServerState::Stopped) << round;
        PumpPending();
    }
    EXPECT_FALSE(CanConnect(port));
    // Nothing of those rounds holds the port: a normal start on it serves.
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path())) << harness.server->GetLastErrorText();
    EXPECT_EQ(HttpTestClient(port).Get("/?token=" + harness.server->GetToken()).status, 200);
    harness.server->Stop();
    harness.TakeLogs();
}

TEST_F(LifecycleTest, ThreadCreationFailureEndsInErrorAndALaterStartWorks)
{
    server_testing::FailNextListenThreadCreation();
    EXPECT_FALSE(harness.server->Start(harness.window.Handle(), port, webRoot.Path()));
    EXPECT_EQ(harness.server->GetState(), ServerState::Error);
    EXPECT_EQ(
        harness.server->GetLastErrorText().rfind("Failed to create the listening thread of the HTTP server: ", 0),
        0u)
        << harness.server->GetLastErrorText();
    PumpPending();
    EXPECT_EQ(harness.Statuses(), 1);
    EXPECT_FALSE(CanConnect(port));

    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path()));
    EXPECT_TRUE(harness.server->GetLastErrorText().empty());
    EXPECT_EQ(HttpTestClient(port).Get("/?token=" + harness.server->GetToken()).status, 200);
    harness.server->Stop();
    harness.TakeLogs();
}

#ifdef _WIN32
// Holds the port from a Linux process, as another program on the machine would (Wine runs native
// programs through CreateProcess; there is no process handle for them, so it is told to quit by a
// message on the port). Not available on Windows itself.
class LinuxPortHolder {
  public:
    explicit LinuxPortHolder(int port) : port(port)
    {
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr ||
            GetFileAttributesW(L"Z:\\usr\\bin\\python3") == INVALID_FILE_ATTRIBUTES) {
            return;
        }
        const std::string script = "import socket, time\n"
                                   "s = socket.socket()\n"
                                   // as servers do; without it the connections it closes keep
                                   // the port from every new socket for a minute after it quits
                                   "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                   "s.bind(('127.0.0.1', " +
                                   std::to_string(port) +
                                   "))\n"
                                   "s.listen(8)\n"
                                   "s.settimeout(1)\n"
                                   "end = time.time() + 120\n"
                                   "while time.time() < end:\n"
                                   "    try:\n"
                                   "        c, a = s.accept()\n"
                                   "    except OSError:\n"
                                   "        continue\n"
                                   "    c.settimeout(5)\n"
                                   "    try:\n"
                                   "        d = c.recv(16)\n"
                                   "    except OSError:\n"
                                   "        d = b''\n"
                                   "    c.close()\n"
                                   "    if d.startswith(b'quit'):\n"
                                   "        break\n";
        // Hex keeps the program clear of the command line's quoting rules.
        std::wstring hex;
        for (unsigned char c : script) {
            hex += L"0123456789abcdef"[c >> 4];
            hex += L"0123456789abcdef"[c & 0x0F];
        }
        std::wstring commandLine = L"python3 -c \"exec(bytes.fromhex('" + hex + L"').decode())\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(L"Z:\\usr\\bin\\python3", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process)) {
            return;
        }
        if (process.hProcess != nullptr) {
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        started = true;
    }
    ~LinuxPortHolder() { Release(); }

    bool WaitUntilListening() const
    {
        return WaitUntil([&] { return CanConnect(port); });
    }

    void Release()
    {
        if (std::exchange(started, false)) {
            (void)SendRawRequest(port, "quit");
            (void)WaitUntil([&] { return !CanConnect(port); }); // gone, or given up on after the deadline
        }
    }

    bool Started() const { return started; }

  private:
    int port;
    bool started = false;
};

#else
// Holds the port as another program that shares ports would: SO_REUSEPORT (and SO_REUSEADDR) on its
// socket. The server's socket must not join it: connections would be split between the two.
class SharedPortHolder {
  public:
    explicit SharedPortHolder(int port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        int yes = 1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        listening = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) == 0 &&
                    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes)) == 0 &&
                    bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0 && listen(fd, 5) == 0;
    }
    ~SharedPortHolder() { Release(); }
    SharedPortHolder(const SharedPortHolder&) = delete;
    SharedPortHolder& operator=(const SharedPortHolder&) = delete;
    bool Listening() const { return listening; }
    void Release()
    {
        if (fd >= 0) {
            (void)::close(std::exchange(fd, -1));
        }
    }

  private:
    int fd;
    bool listening = false;
};
#endif

enum class Holder { WinsockAnyAddress, WinsockLoopback, LinuxProcess, SharedPort };

struct PortInUseCase {
    const char* name;
    Holder holder;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const PortInUseCase& row, std::ostream* out)
{
    *out << row.name;
}

class PortInUseTest : public LifecycleTest, public ::testing::WithParamInterface<PortInUseCase> {};

TEST_P(PortInUseTest, EndsInErrorThenStartsAfterRelease)
{
    std::unique_ptr<ListeningSocket> socketHolder;
#ifdef _WIN32
    std::unique_ptr<LinuxPortHolder> processHolder;
#else
    std::unique_ptr<SharedPortHolder> processHolder;
#endif
    switch (GetParam().holder) {
    case Holder::WinsockAnyAddress:
        socketHolder = std::make_unique<ListeningSocket>("0.0.0.0", port);
        ASSERT_TRUE(socketHolder->Listening()) << socketHolder->Error();
        break;
    case Holder::WinsockLoopback:
        socketHolder = std::make_unique<ListeningSocket>("127.0.0.1", port);
        ASSERT_TRUE(socketHolder->Listening()) << socketHolder->Error();
        break;
#ifdef _WIN32
    case Holder::LinuxProcess:
        processHolder = std::make_unique<LinuxPortHolder>(port);
        if (!processHolder->Started()) {
            GTEST_SKIP() << "no Linux process can be started here";
        }
        ASSERT_TRUE(processHolder->WaitUntilListening());
        break;
    case Holder::SharedPort:
        break;
#else
    case Holder::SharedPort:
        processHolder = std::make_unique<SharedPortHolder>(port);
        ASSERT_TRUE(processHolder->Listening());
        break;
    case Holder::LinuxProcess:
        break;
#endif
    }

    ASSERT_TRUE(harness.server->Start(harness.window.Handle(), port, webRoot.Path()));
    // Starting, Running, Error: the thread passes through all three and ends by itself.
    ASSERT_TRUE(PumpUntil([&] { return harness.Statuses() >= 3; }));
    EXPECT_EQ(harness.server->GetState(), ServerState::Error);
    EXPECT_EQ(harness.server->GetLastErrorText(), "The port is already in use.");
    PumpPending();
    EXPECT_EQ(harness.Statuses(), 3);

    // Start after Error joins the ended thread and starts afresh once the port is free.
    const std::string oldToken = harness.server->GetToken();
    if (socketHolder) {
        socketHolder->Close();
    }
    if (processHolder) {
        processHolder->Release();
    }
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path())) << harness.server->GetLastErrorText();
    EXPECT_TRUE(harness.server->GetLastErrorText().empty());
    EXPECT_NE(harness.server->GetToken(), oldToken);
    EXPECT_EQ(HttpTestClient(port).Get("/?token=" + harness.server->GetToken()).status, 200);
    harness.server->Stop();
    harness.TakeLogs();
}

const PortInUseCase kPortInUseCases[] = {
#ifdef _WIN32
    {"WinsockSocketOnAnyAddress", Holder::WinsockAnyAddress},
    {"WinsockSocketOnLoopback", Holder::WinsockLoopback},
    {"LinuxProcessOnLoopback", Holder::LinuxProcess},
#else
    {"SocketOnAnyAddress", Holder::WinsockAnyAddress},
    {"SocketOnLoopback", Holder::WinsockLoopback},
    {"SocketSharingThePort", Holder::SharedPort},
#endif
};

INSTANTIATE_TEST_SUITE_P(Rows, PortInUseTest, ::testing::ValuesIn(kPortInUseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, StopAfterErrorPostsOnce)
{
    ListeningSocket holder("0.0.0.0", port);
    ASSERT_TRUE(holder.Listening());
    ASSERT_TRUE(harness.server->Start(harness.window.Handle(), port, webRoot.Path()));
    ASSERT_TRUE(PumpUntil([&] { return harness.Statuses() >= 3; }));
    ASSERT_EQ(harness.server->GetState(), ServerState::Error);
    harness.server->Stop();
    EXPECT_EQ(harness.server->GetState(), ServerState::Stopped);
    PumpPending();
    EXPECT_EQ(harness.Statuses(), 4);
}

struct WebRootCase {
    const char* name;
    std::wstring text;
    bool relative; // joined to the executable's folder
};

const WebRootCase kWebRootCases[] = {
    {"DotRelativeKeepsTheDot", L"./webroot", true},    {"PlainRelative", L"webroot", true},
#ifdef _WIN32
    {"DriveAbsolute", L"C:\\some\\web root", false},   {"ForwardSlashDriveAbsolute", L"D:/pages", false},
    {"UncAbsolute", L"\\\\server\\share\\web", false}, {"DevicePrefixAbsolute", L"\\\\?\\C:\\web", false},
    {"RootedWithoutDriveIsRelative", L"\\web", true},  {"DriveWithoutSeparatorIsRelative", L"C:web", true},
#else
    {"Absolute", L"/srv/some/web root", false},        {"NonAsciiAbsolute", L"/home/\u00e9t\u00e9/web", false},
    {"ParentRelative", L"../pages", true},             {"BackslashesAreNameCharacters", L"C:\\web", true},
#endif
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const WebRootCase& row, std::ostream* out)
{
    *out << row.name;
}

class WebRootResolutionTest : public LifecycleTest, public ::testing::WithParamInterface<WebRootCase> {};

TEST_P(WebRootResolutionTest, StoresTheResolvedFolder)
{
    const WebRootCase& row = GetParam();
    ASSERT_TRUE(harness.StartRunning(port, row.text));
#ifdef _WIN32
    const std::wstring expected = row.relative ? (ExecutableFolder() / row.text).wstring() : row.text;
    EXPECT_EQ(harness.server->GetWebRoot().wstring(), expected);
#else
    // File names are bytes here: the text's UTF-8, whatever the C library's locale.
    const std::string text = WideToUtf8(row.text);
    EXPECT_EQ(harness.server->GetWebRoot().native(), row.relative ? (ExecutableFolder() / text).native() : text);
#endif
    harness.server->Stop();
}

INSTANTIATE_TEST_SUITE_P(Rows, WebRootResolutionTest, ::testing::ValuesIn(kWebRootCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(PointerEvents, ReadBackInTheFormTheyCameIn)
{
    for (const std::string text :
         {"move:0,0", "move:-2000,2000", "move:7,-1", "button:left,click", "button:right,down", "button:middle,up",
          "wheel:-20", "wheel:1", "hwheel:20", "hwheel:-3"}) {
        PointerEvent event;
        ASSERT_TRUE(ParsePointerEvent(text, event)) << text;
        EXPECT_EQ(PointerEventText(event), text);
    }
}

TEST(KeyModifiers, NamesComeBackInPressOrder)
{
    std::uint8_t bits = 0;
    ASSERT_TRUE(ParseModifiers("win,alt", bits));
    EXPECT_EQ(bits, ModifierWin | ModifierAlt);
    EXPECT_EQ(ModifierNames(bits), "alt,win");
    EXPECT_EQ(ModifierNames(0), "");
}

// ---------------------------------------------------------------------------------------------------
// Sealed requests: the fields of every POST route sealed in "s", the answers sealed

// With the default settings: plain requests off.
class SealedRouteTest : public RunningServerTest {
  protected:
    SealedRouteTest() { options.plainRequests = false; }
    // A page that opened its session through route.
    SealedPage OpenedPage(const std::string& route = "/input")
    {
        SealedPage page(harness.server->GetKeyText());
        const HttpReply reply = Post(route, page.OpenRequest(route));
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(page.TakeOpenAnswer(route, reply.body));
        return page;
    }
    HttpReply Post(const std::string& route, const std::string& sealed) const
    {
        return HttpTestClient(port).PostForm(route + "?token=" + token, "s=" + sealed);
    }
    // Sends a sealed request and opens its answer; status -1 when the answer does not open.
    std::pair<int, std::string> Send(SealedPage& page, const std::string& route, const std::string& fields)
    {
        std::uint64_t counter = 0;
        const HttpReply reply = Post(route, page.Seal(route, fields, counter));
        int status = -1;
        std::string body;
        if (reply.status != 200 || !page.OpenAnswer(route, reply.body, counter, status, body)) {
            return {-1, reply.body};
        }
        return {status, body};
    }
};

TEST_F(SealedRouteTest, EveryRouteTakesItsFieldsSealedAndAnswersSealed)
{
    EXPECT_EQ(harness.server->GetKeyText().size(), 22u);
    SealedPage page = OpenedPage();
    EXPECT_EQ(harness.TakeLogs(), std::vector<std::string>{});
    EXPECT_EQ(Send(page, "/input", "text=" + UrlEncode("h\xC3\xA9llo \xF0\x9F\x98\x80") + "&id=s1"),
              std::make_pair(200, std::string()));
    EXPECT_EQ(Send(page, "/key", "vk=13&mods=ctrl"), std::make_pair(200, std::string()));
    EXPECT_EQ(Send(page, "/pointer", "ev=button%3Aleft%2Cclick&ev=button%3Aleft%2Cclick"),
              std::make_pair(200, std::string()));
    // The connection check: a key request without a key, refused by the route as a plain one is.
    EXPECT_EQ(Send(page, "/key", "probe=1"), std::make_pair(400, std::string()));
    EXPECT_EQ(Send(page, "/input", "id=s2"), std::make_pair(400, std::string(k400Body)));
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"h\xC3\xA9llo \xF0\x9F\x98\x80"});
    ASSERT_EQ(harness.TakeKeys().size(), 1u);
    const auto pointers = harness.TakePointers();
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_EQ(pointers[0].size(), 2u); // a double click: the same event twice
    const auto logs = harness.TakeLogs();
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0], kPeer + "POST /input text=h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_EQ(logs[1], kPeer + "POST /key vk=13(ENTER) mods=ctrl");
}

TEST_F(SealedRouteTest, TheTokenIsStillCheckedFirst)
{
    SealedPage page(harness.server->GetKeyText());
    const std::string open = page.OpenRequest("/input");
    for (const std::string& target : {std::string("/input"), "/input?token=" + UpperCase(token)}) {
        SCOPED_TRACE(target);
        const HttpReply reply = HttpTestClient(port).PostForm(target, "s=" + open);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, "Forbidden");
    }
    EXPECT_EQ(Post("/input", open).status, 200);
}

// A captured request sent again, or altered, types nothing; a retry of an accepted one is answered
// "repeat" and types nothing either.
TEST_F(SealedRouteTest, ReplaysAndAlterationsTypeNothing)
{
    SealedPage page = OpenedPage();
    std::uint64_t counter = 0;
    const std::string request = page.Seal("/input", "text=pw&id=r1", counter);
    ASSERT_EQ(Post("/input", request).status, 200);
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"pw"});
    harness.TakeLogs();
    const HttpReply again = Post("/input", request);
    int status = 0;
    std::string body;
    ASSERT_TRUE(page.OpenAnswer("/input", again.body, counter, status, body));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "repeat");
    Bytes bytes;
    ASSERT_TRUE(Base64UrlDecode(request, bytes));
    struct Case {
        const char* name;
        std::string route;
        std::string field;
        const char* body;
    };
    std::vector<Case> cases;
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{20}, std::size_t{30}, bytes.size() - 1}) {
        Bytes changed = bytes;
        changed[at] ^= 0x80;
        cases.push_back(
            {"a changed byte", "/input", Base64UrlEncode(changed), "Refused: not sealed with this start's key."});
    }
    Bytes session = bytes;
    session[5] ^= 0x80;
    cases.push_back({"another session", "/input", Base64UrlEncode(session), "Unknown session."});
    cases.push_back({"another route", "/key", request, "Refused: not sealed with this start's key."});
    Bytes shorter(bytes.begin(), bytes.end() - 1);
    cases.push_back(
        {"a byte short", "/input", Base64UrlEncode(shorter), "Refused: not sealed with this start's key."});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = Post(c.route, c.field);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, c.body);
    }
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{});
    EXPECT_EQ(harness.TakeKeys(), std::vector<KeyPress>{});
    EXPECT_EQ(harness.TakeLogs(), std::vector<std::string>{});
}

// After STOP and START the captured request belongs to a session of the old key: unknown, nothing typed.
TEST_F(SealedRouteTest, ANewStartKnowsNoOldSession)
{
    SealedPage page = OpenedPage();
    std::uint64_t counter = 0;
    const std::string request = page.Seal("/input", "text=late", counter);
    const std::string open = SealedPage(harness.server->GetKeyText()).OpenRequest("/input");
    const std::string oldKey = harness.server->GetKeyText();
    harness.server->Stop();
    ASSERT_TRUE(harness.StartRunning(port, webRoot.Path(), options));
    token = harness.server->GetToken();
    EXPECT_NE(harness.server->GetKeyText(), oldKey);
    harness.TakeLogs();
    EXPECT_EQ(Post("/input", request).body, "Unknown session.");
    EXPECT_EQ(Post("/input", open).body, "Refused: not sealed with this start's key.");
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{});
    SealedPage fresh = OpenedPage();
    EXPECT_EQ(Send(fresh, "/input", "text=new"), std::make_pair(200, std::string()));
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"new"});
    harness.TakeLogs();
}

// An evicted session's page opens a new one and sends again with the same id: typed once.
TEST_F(SealedRouteTest, AResentRequestInANewSessionIsTypedOnce)
{
    SealedPage page = OpenedPage();
    EXPECT_EQ(Send(page, "/input", "text=once&id=e1"), std::make_pair(200, std::string()));
    SealedPage reopened = OpenedPage();
    EXPECT_EQ(Send(reopened, "/input", "text=once&id=e1"), std::make_pair(200, std::string()));
    EXPECT_EQ(harness.TakeTexts(), std::vector<std::string>{"once"});
    harness.TakeLogs();
}
