// Sealed requests without the HTTP server: sessions, tampering, replays, eviction, and the answers.
#include "server/Base64Url.h"
#include "server/SealedSessions.h"
#include "tests/SealedPage.h"

#include "tests/HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using test_support::SealedPage;
using Kind = CSealedSessions::Received::Kind;

namespace {

// A page with an open session on sessions.
SealedPage OpenedPage(CSealedSessions& sessions, const std::string& route = "/input")
{
    // The page is built from the current key text, so Reset must have succeeded on sessions before
    // this is called.
    SealedPage page(sessions.KeyText());
    const auto opened = sessions.Receive(route, page.OpenRequest(route));
    EXPECT_EQ(opened.kind, Kind::Answer);
    // Until the open's answer is taken, the page has no session to seal requests in. The checks
    // here are EXPECT and not ASSERT because gtest's ASSERT macros return without a value, which a
    // function returning a page cannot do.
    EXPECT_TRUE(page.TakeOpenAnswer(route, opened.answer));
    return page;
}

// The field with the lowest bit of one decoded byte inverted. Decoding first keeps the result
// well-formed base64url of the same length, so a refusal comes from the changed byte and not from
// the text's form. An index past the end throws from at().
std::string Flip(const std::string& field, std::size_t byteIndex)
{
    Bytes bytes;
    EXPECT_TRUE(Base64UrlDecode(field, bytes));
    bytes.at(byteIndex) ^= 0x01;
    return Base64UrlEncode(bytes);
}

// The field with its decoded bytes cut or extended at the end; added bytes are zero. The sum is
// done in signed arithmetic so that a negative change shortens: 50 bytes with -1 give 49. The
// change must not take away more bytes than there are.
std::string Resize(const std::string& field, std::ptrdiff_t change)
{
    Bytes bytes;
    EXPECT_TRUE(Base64UrlDecode(field, bytes));
    bytes.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes.size()) + change), 0);
    return Base64UrlEncode(bytes);
}

} // namespace

TEST(SealedSessions, KeyIsFreshAtEveryResetAnd22Characters)
{
    CSealedSessions sessions;
    EXPECT_EQ(sessions.KeyText(), "");
    ASSERT_TRUE(sessions.Reset());
    // Kept as a copy, because the next Reset replaces the key that KeyText reports.
    const std::string first = sessions.KeyText();
    ASSERT_TRUE(sessions.Reset());
    EXPECT_EQ(first.size(), 22u);
    EXPECT_EQ(sessions.KeyText().size(), 22u);
    EXPECT_NE(first, sessions.KeyText());
}

TEST(SealedSessions, RequestOpensAndItsAnswerNamesIt)
{
    CSealedSessions sessions;
    ASSERT_TRUE(sessions.Reset());
    SealedPage page = OpenedPage(sessions);
    std::uint64_t counter = 0;
    // Still percent-encoded, with + for the space: Receive hands the fields back exactly as they
    // were sealed and leaves their decoding to the caller.
    const std::string fields = "text=%C3%A9t%C3%A9+%F0%9F%98%80&id=a1";
    const auto received = sessions.Receive("/input", page.Seal("/input", fields, counter));
    ASSERT_EQ(received.kind, Kind::Fields);
    EXPECT_EQ(received.fields, fields);
    const std::string answer = sessions.SealAnswer("/input", received, 200, "");
    int status = 0;
    // Starts as something else than the expected empty body, so the check below shows that
    // OpenAnswer really wrote it.
    std::string body = "x";
    ASSERT_TRUE(page.OpenAnswer("/input", answer, counter, status, body));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "");
    // An answer names its request and its route: it does not open as the answer to another one.
    EXPECT_FALSE(page.OpenAnswer("/input", answer, counter + 1, status, body));
    // The counter is the right one here, so only the route can make this fail.
    EXPECT_FALSE(page.OpenAnswer("/key", answer, counter, status, body));
}

TEST(SealedSessions, EveryAlteredRequestIsRefusedAndChangesNothing)
{
    CSealedSessions sessions;
    ASSERT_TRUE(sessions.Reset());
    SealedPage page = OpenedPage(sessions);
    // A second, independent instance with a key of its own stands for another start of the server.
    CSealedSessions otherStart;
    ASSERT_TRUE(otherStart.Reset());
    SealedPage stranger = OpenedPage(otherStart);
    std::uint64_t counter = 0;
    // Sealed but not sent until the end: every row below alters this one request, and its counter
    // must still be unused when it finally arrives.
    const std::string good = page.Seal("/input", "text=secret", counter);
    Bytes goodBytes;
    ASSERT_TRUE(Base64UrlDecode(good, goodBytes));
    std::uint64_t strangerCounter = 0;
    struct Case {
        std::string name;
        std::string route;
        std::string field;
        Kind expected;
    };
    // The offsets follow the layout of the decoded bytes: 0 version, 1 kind, 2 to 17 session id,
    // 18 to 25 counter, from 26 the cipher text, and the tag in the last kGcmTagSize bytes. A
    // changed session id gives UnknownSession because no session is found under it; a change
    // elsewhere reaches an existing session or fails earlier, and is Refused. The other start's
    // request carries an id unknown here, while its open names no session and fails on the key.
    std::vector<Case> cases = {
        {"version", "/input", Flip(good, 0), Kind::Refused},
        {"kind", "/input", Flip(good, 1), Kind::Refused},
        {"session", "/input", Flip(good, 2), Kind::UnknownSession},
        {"session's last byte", "/input", Flip(good, 17), Kind::UnknownSession},
        {"counter's first byte", "/input", Flip(good, 18), Kind::Refused},
        {"counter's last byte", "/input", Flip(good, 25), Kind::Refused},
        {"cipher text", "/input", Flip(good, 26), Kind::Refused},
        {"cipher text's end", "/input", Flip(good, goodBytes.size() - kGcmTagSize - 1), Kind::Refused},
        {"tag", "/input", Flip(good, goodBytes.size() - kGcmTagSize), Kind::Refused},
        {"tag's last byte", "/input", Flip(good, goodBytes.size() - 1), Kind::Refused},
        {"one byte short", "/input", Resize(good, -1), Kind::Refused},
        {"one byte long", "/input", Resize(good, 1), Kind::Refused},
        {"header only", "/input", Resize(good, 26 - static_cast<std::ptrdiff_t>(goodBytes.size())), Kind::Refused},
        {"empty", "/input", "", Kind::Refused},
        {"not base64url", "/input", good.substr(0, good.size() - 2) + "+/", Kind::Refused},
        {"padded", "/input", good + "=", Kind::Refused},
        {"another route", "/key", good, Kind::Refused},
        {"another start's secret", "/input", stranger.Seal("/input", "text=secret", strangerCounter),
         Kind::UnknownSession},
        {"another start's open", "/input", stranger.OpenRequest("/input"), Kind::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto received = sessions.Receive(c.route, c.field);
        EXPECT_EQ(received.kind, c.expected);
        // A refusal hands out neither fields nor an answer, so a caller has nothing to run or to
        // send by mistake.
        EXPECT_EQ(received.fields, "");
        EXPECT_EQ(received.answer, "");
    }
    // The unaltered request was never counted as seen.
    const auto received = sessions.Receive("/input", good);
    EXPECT_EQ(received.kind, Kind::Fields);
    EXPECT_EQ(received.fields, "text=secret");
}

// Follows a request through its states: received, answered, and sent again in each of them. Only
// the first Receive returns Fields; the later ones return a ready sealed answer, so the caller
// never sees the fields a second time.
TEST(SealedSessions, RepeatsAreAnsweredButNeverRunTwice)
{
    CSealedSessions sessions;
    ASSERT_TRUE(sessions.Reset());
    SealedPage page = OpenedPage(sessions);
    std::uint64_t counter = 0;
    const std::string request = page.Seal("/input", "text=a", counter);
    const auto first = sessions.Receive("/input", request);
    ASSERT_EQ(first.kind, Kind::Fields);
    // Sent again while the first is still being handled, and again once it was answered.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto again = sessions.Receive("/input", request);
        ASSERT_EQ(again.kind, Kind::Answer);
        int status = 0;
        std::string body;
        // The repeat's answer opens under the counter of the original request, since the page sent
        // the same bytes again.
        ASSERT_TRUE(page.OpenAnswer("/input", again.answer, counter, status, body));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, "repeat");
        // The first request is answered only after round 0 has checked its repeat, so round 1
        // meets the same request in its answered state.
        if (round == 0) {
            (void)sessions.SealAnswer("/input", first, 200, "");
        }
    }
    // A refused request is refused the same way when it comes again.
    std::uint64_t badCounter = 0;
    // Receive does not judge the fields, so 999 still comes out as Fields; the 400 is the status
    // given to SealAnswer below, as a route would do.
    const std::string bad = page.Seal("/key", "vk=999", badCounter);
    const auto refused = sessions.Receive("/key", bad);
    ASSERT_EQ(refused.kind, Kind::Fields);
    (void)sessions.SealAnswer("/key", refused, 400, "");
    const auto again = sessions.Receive("/key", bad);
    ASSERT_EQ(again.kind, Kind::Answer);
    int status = 0;
    std::string body = "x";
    ASSERT_TRUE(page.OpenAnswer("/key", again.answer, badCounter, status, body));
    // The status handed to SealAnswer is remembered with the counter: the repeat reports 400 and
    // an empty body, not 200 and "repeat", so a page cannot take a refused request for an accepted
    // one.
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body, "");
}

TEST(SealedSessions, ReplayTable)
{
    CSealedSessions sessions;
    ASSERT_TRUE(sessions.Reset());
    SealedPage page = OpenedPage(sessions);
    SealedPage other = OpenedPage(sessions);
    // Out of order inside the window: each one once.
    for (std::uint64_t counter : {3u, 1u, 2u, 66u, 5u}) {
        SCOPED_TRACE(counter);
        // The same counter is sealed and sent twice: new the first time, a repeat the second.
        // After 66 the window covers 3 to 66, so 5 is still accepted although it comes late.
        EXPECT_EQ(sessions.Receive("/input", page.SealWithCounter("/input", "text=x", counter)).kind,
                  Kind::Fields);
        EXPECT_EQ(sessions.Receive("/input", page.SealWithCounter("/input", "text=x", counter)).kind,
                  Kind::Answer);
    }
    // Behind the window (66 - 64 = 2 and below): refused, whether seen before or not.
    EXPECT_EQ(sessions.Receive("/input", page.SealWithCounter("/input", "text=x", 2)).kind, Kind::Refused);
    // 4 lies inside the window and was never sent, so it is new. 2 was accepted earlier, yet it is
    // now refused instead of answered, because the window no longer covers it.
    EXPECT_EQ(sessions.Receive("/input", page.SealWithCounter("/input", "text=x", 4)).kind, Kind::Fields);
    // Counter 0 is never a request's.
    EXPECT_EQ(sessions.Receive("/input", page.SealWithCounter("/input", "text=x", 0)).kind, Kind::Refused);
    // Another session's request with this session's id: refused.
    Bytes own;
    Bytes foreign;
    // Counter 70 is new to both sessions, so the refusal below cannot come from the replay check.
    ASSERT_TRUE(Base64UrlDecode(page.SealWithCounter("/input", "text=y", 70), own));
    ASSERT_TRUE(Base64UrlDecode(other.SealWithCounter("/input", "text=y", 70), foreign));
    // Bytes 2 to 17 are the session id. With it replaced the session is found, but the rest was
    // sealed for the other one and does not open.
    std::copy(own.begin() + 2, own.begin() + 18, foreign.begin() + 2);
    EXPECT_EQ(sessions.Receive("/input", Base64UrlEncode(foreign)).kind, Kind::Refused);
    // After a new start (STOP, START): the old session is unknown for good.
    const std::string late = page.SealWithCounter("/input", "text=x", 80);
    ASSERT_TRUE(sessions.Reset());
    EXPECT_EQ(sessions.Receive("/input", late).kind, Kind::UnknownSession);
    // Sealed by the old page with a low counter after the Reset: the session is looked up before
    // the counter matters, so this is unknown too.
    EXPECT_EQ(sessions.Receive("/input", page.SealWithCounter("/input", "text=x", 1)).kind, Kind::UnknownSession);
}

TEST(SealedSessions, OpensAreIdempotentAndTheLeastRecentSessionIsEvictedForGood)
{
    CSealedSessions sessions;
    ASSERT_TRUE(sessions.Reset());
    SealedPage first(sessions.KeyText());
    // The open is kept as text, because it is sent three times: at first, as a retry, and after
    // many other sessions were opened.
    const std::string open = first.OpenRequest("/input");
    const auto answer = sessions.Receive("/input", open);
    ASSERT_EQ(answer.kind, Kind::Answer);
    // A retried open gets the same answer, so the page lands in the same session.
    EXPECT_EQ(sessions.Receive("/input", open).answer, answer.answer);
    ASSERT_TRUE(first.TakeOpenAnswer("/input", answer.answer));
    std::vector<SealedPage> pages;
    // Starts at 1 because first already holds one place, so the table is exactly full after the
    // loop.
    for (std::size_t i = 1; i < CSealedSessions::kMaxSessions; ++i) {
        pages.push_back(OpenedPage(sessions));
    }
    std::uint64_t counter = 0;
    // This request makes first the most recently used session. Without it first, the oldest, would
    // be evicted next instead of pages[0].
    EXPECT_EQ(sessions.Receive("/input", first.Seal("/input", "text=1", counter)).kind, Kind::Fields);
    // One more session: the least recently used one (pages[0], not first) goes.
    SealedPage extra = OpenedPage(sessions);
    EXPECT_EQ(sessions.Receive("/input", pages[0].Seal("/input", "text=1", counter)).kind, Kind::UnknownSession);
    EXPECT_EQ(sessions.Receive("/input", first.Seal("/input", "text=2", counter)).kind, Kind::Fields);
    EXPECT_EQ(sessions.Receive("/input", extra.Seal("/input", "text=1", counter)).kind, Kind::Fields);
    // Its open, sent again, does not bring it back.
    for (int i = 0; i < 40; ++i) {
        pages.push_back(OpenedPage(sessions));
    }
    // The same text that was answered twice above is now refused, so an old open cannot be used to
    // get a session again.
    EXPECT_EQ(sessions.Receive("/input", open).kind, Kind::Refused);
}

TEST(SealedSessions, AnswerNoncesNeverRepeatWithinASession)
{
    CSealedSessions sessions;
    ASSERT_TRUE(sessions.Reset());
    SealedPage page = OpenedPage(sessions);
    // Holds 0 from the start, so an answer with counter 0 fails the insert just as a repeated one
    // does. AES-GCM loses its protection when a nonce is used twice under one key, hence a new
    // counter for each answer, repeats included: 20 rounds add 40 different values.
    std::set<std::uint64_t> counters{0};
    for (int i = 0; i < 20; ++i) {
        std::uint64_t counter = 0;
        const std::string request = page.Seal("/key", "vk=13", counter);
        const auto received = sessions.Receive("/key", request);
        ASSERT_EQ(received.kind, Kind::Fields);
        EXPECT_TRUE(
            counters.insert(SealedPage::AnswerCounter(sessions.SealAnswer("/key", received, 200, ""))).second);
        // The repeat's answer has a counter of its own too.
        EXPECT_TRUE(counters.insert(SealedPage::AnswerCounter(sessions.Receive("/key", request).answer)).second);
    }
}

TEST(Base64Url, RoundTripsAndRefusesNonCanonicalText)
{
    // The lengths 0 to 39 cover the empty input and each remainder modulo 3, which decides whether
    // the last group has two, three or four characters.
    for (std::size_t length = 0; length < 40; ++length) {
        Bytes bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            // Wraps modulo 256 into varied bytes: 251, 32, 69 and so on.
            bytes[i] = static_cast<unsigned char>(i * 37 + 251);
        }
        Bytes back;
        ASSERT_TRUE(Base64UrlDecode(Base64UrlEncode(bytes), back));
        EXPECT_EQ(back, bytes);
    }
    // The bits 111110 111111 1111 give 62, 63 and, filled up with two zero bits, 60: the
    // characters -, _ and 8. The first two are those that differ from plain base64.
    EXPECT_EQ(Base64UrlEncode(Bytes{0xfb, 0xff}), "-_8");
    Bytes out;
    // "A" holds 6 bits, too few for a byte. "AB" and "-_9" have leftover bits that are not zero;
    // accepting them would give the same bytes a second spelling. The others contain padding, a
    // space or characters of plain base64.
    for (const char* text : {"A", "AB", "-_9", "ab=c", "a b", "abc+", "abc/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Base64UrlDecode(text, out));
    }
}

namespace {

// Reads name=value lines; lines that are empty, start with # or have no equals sign are skipped.
// If the file cannot be opened, the check fails and the map comes back empty.
std::map<std::string, std::string> ReadVectorFile()
{
    std::ifstream file(std::string(VANTORO_SOURCE_DIR) + "/tests/data/sealed-vectors.txt", std::ios::binary);
    EXPECT_TRUE(file);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(file, line)) {
        // Only the first equals sign separates, so a value such as text=a keeps its own.
        const auto equals = line.find('=');
        if (!line.empty() && line[0] != '#' && equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

using test_support::HexBytes;

// What FixedPcNonce hands out. It is a global because the function is passed as a plain pointer
// and can carry no state; set it before ResetForTesting.
Bytes g_fixedPcNonce;

bool FixedPcNonce(unsigned char* bytes, std::size_t count) noexcept
{
    // Fails on any other length instead of filling the buffer partly or writing past its end.
    if (count != g_fixedPcNonce.size()) {
        return false;
    }
    std::copy(g_fixedPcNonce.begin(), g_fixedPcNonce.end(), bytes);
    return true;
}

} // namespace

// The page's module and this one agree byte for byte: the page's open and requests open here to their
// fields, and the answers made here are those the page's tests open (tests/page/unit/seal.test.mjs).
TEST(SealedSessions, OpensThePageModulesVectorsAndMakesTheAnswersItOpens)
{
    // Not const, because operator[] adds an empty value for a missing name.
    auto vectors = ReadVectorFile();
    ASSERT_FALSE(vectors["open"].empty());
    g_fixedPcNonce = HexBytes(vectors["pc_nonce"]);
    CSealedSessions sessions;
    // With the secret and the nonce fixed, the answers are reproducible and can be compared as
    // whole texts.
    ASSERT_TRUE(sessions.ResetForTesting(HexBytes(vectors["secret"]), &FixedPcNonce));
    const auto opened = sessions.Receive(vectors["open_route"], vectors["open"]);
    ASSERT_EQ(opened.kind, Kind::Answer);
    EXPECT_EQ(opened.answer, vectors["open_answer"]);
    // The order matters: each answer in a session takes a counter of its own, so its bytes depend
    // on the answers made before it.
    for (const char* n : {"1", "2"}) {
        SCOPED_TRACE(n);
        const std::string route = vectors[std::string("route_") + n];
        const auto received = sessions.Receive(route, vectors[std::string("request_") + n]);
        ASSERT_EQ(received.kind, Kind::Fields);
        EXPECT_EQ(received.fields, vectors[std::string("fields_") + n]);
        const std::string answer = sessions.SealAnswer(
            route, received, std::stoi(vectors[std::string("status_") + n]), vectors[std::string("body_") + n]);
        EXPECT_EQ(answer, vectors[std::string("answer_") + n]);
    }
}
