// The small portable pieces of the core: the UTF-8 conversion for the platform's wide strings, the choice
// of the LAN address (and the adapters this machine reports), and the squares of the QR code.
#include "app/LanAddress.h"
#include "app/TextConvert.h"
#include "ui/QrMatrix.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "tests/TestSupport.h"

#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- UTF-8 and wide strings ----

struct ConversionCase {
    // Goes into the test's full name through the lambda that closes the instantiation, so it must
    // be unique within the rows and hold only letters, digits and underscores.
    const char* name;
    std::string utf8;
    // Cannot be built from a plain literal when the text holds a NUL: the constructor without a
    // length stops there, so the EmbeddedNul row passes 3 for both strings.
    std::wstring wide;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, in
// place of a dump of the struct's bytes.
void PrintTo(const ConversionCase& row, std::ostream* out)
{
    *out << row.name;
}

class TextConversion : public ::testing::TestWithParam<ConversionCase> {};

// Well-formed text goes both ways unchanged; the wide form of U+1F600 is a surrogate pair where wchar_t
// has 16 bits and one unit where it has 32.
TEST_P(TextConversion, WellFormedTextGoesBothWays)
{
    // The Extremes row walks the edges of the encoded lengths: U+007F is the last one-byte code
    // point, U+0080 and U+07FF bound two bytes, and U+0800 starts three. U+D7FF and U+E000 lie on
    // either side of the surrogate range, and U+10FFFF is the last code point there is.
    EXPECT_EQ(Utf8ToWide(GetParam().utf8), GetParam().wide);
    EXPECT_EQ(WideToUtf8(GetParam().wide), GetParam().utf8);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, TextConversion, ::testing::Values(
    ConversionCase{"Empty", "", L""},
    ConversionCase{"Ascii", "Hello, world!\r\n\t", L"Hello, world!\r\n\t"},
    ConversionCase{"EmbeddedNul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    ConversionCase{"TwoBytes", "caf\xC3\xA9 \xC3\x9F", L"caf\u00E9 \u00DF"},
    ConversionCase{"ThreeBytes", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC \xEF\xBF\xBF", L"\u65E5\u672C \u20AC \uFFFF"},
    ConversionCase{"FourBytes", "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", L"\U0001F600\U0001F44D\U0001F3FD"},
    ConversionCase{"Extremes", "\x01\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
                   L"\u0001\u007F\u0080\u07FF\u0800\uD7FF\uE000\U0010FFFF"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct IllFormedCase {
    const char* name;
    // Some rows split the literal, as in "a\x80" "b", because a hex escape takes in every hex
    // digit after it: "\x80b" would be read as one oversized escape.
    std::string utf8;
    std::wstring wide; // one U+FFFD per maximal ill-formed part
};

void PrintTo(const IllFormedCase& row, std::ostream* out)
{
    *out << row.name;
}

class IllFormedUtf8 : public ::testing::TestWithParam<IllFormedCase> {};

// Only one direction is checked, since a replacement no longer tells which bytes it stood for. F0
// 9F 98 at the end is a valid start cut short and gives one U+FFFD. ED A0 80 gives three: after ED
// only 80 to 9F may follow, so A0 does not continue it and each byte fails by itself.
TEST_P(IllFormedUtf8, BecomesOneReplacementPerMaximalPart)
{
    EXPECT_EQ(Utf8ToWide(GetParam().utf8), GetParam().wide);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, IllFormedUtf8, ::testing::Values(
    IllFormedCase{"LoneContinuation", "a\x80" "b", L"a\uFFFDb"},
    IllFormedCase{"InvalidLeadBytes", "\xC0\xC1\xF5\xFF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    IllFormedCase{"TruncatedAtTheEnd", "x\xF0\x9F\x98", L"x\uFFFD"},
    IllFormedCase{"TruncatedBeforeAscii", "\xE6\x97" "z", L"\uFFFDz"},
    IllFormedCase{"OverlongSlash", "\xC0\xAF", L"\uFFFD\uFFFD"},
    IllFormedCase{"OverlongThreeBytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
    IllFormedCase{"EncodedSurrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    IllFormedCase{"BeyondU10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    IllFormedCase{"GoodTextAroundABadByte", "\xC3\xA9\xFE\xF0\x9F\x98\x80", L"\u00E9\uFFFD\U0001F600"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TextConvert, LoneSurrogatesBecomeReplacements)
{
    const std::wstring high(1, static_cast<wchar_t>(0xD83D));
    const std::wstring low(1, static_cast<wchar_t>(0xDE00));
    EXPECT_EQ(WideToUtf8(L"a" + high + L"b"), "a\xEF\xBF\xBD" "b");
    // The same two units in the wrong order form no pair, so each is replaced separately.
    EXPECT_EQ(WideToUtf8(low + high), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // A high surrogate as the last unit has no successor to look at; the end of the string must
    // count as a missing partner.
    EXPECT_EQ(WideToUtf8(high), "\xEF\xBF\xBD");
}

TEST(TextConvert, CountsAreGroupedByThousands)
{
    // Zero still needs one digit, and 999 to 1,000 is the step at which the first separator
    // appears; the last row needs two separators with a leading group of one digit.
    EXPECT_EQ(FormatCount(0), L"0");
    EXPECT_EQ(FormatCount(999), L"999");
    EXPECT_EQ(FormatCount(1000), L"1,000");
    EXPECT_EQ(FormatCount(1234567), L"1,234,567");
}

// ---- the LAN address ----

NetworkAdapter Adapter(const wchar_t* description, std::uint32_t type, bool up, bool gateway,
                       std::vector<std::string> addresses)
{
    // The members are filled by position, so these arguments have to stay in the order in which
    // NetworkAdapter declares its fields.
    return NetworkAdapter{description, type, up, gateway, std::move(addresses)};
}

const NetworkAdapter kWifi = Adapter(L"Intel(R) Wi-Fi 6 AX201 160MHz", 71, true, true, {"192.168.1.20"});
const NetworkAdapter kEthernet = Adapter(L"Realtek PCIe GbE Family Controller", 6, true, true, {"192.168.0.15"});
const NetworkAdapter kSecondEthernet =
    Adapter(L"Intel(R) Ethernet Connection I219-V", 6, true, true, {"10.0.0.7"});
// Up and physical but without a gateway: it loses to adapters that have one and still beats a
// virtual adapter that has none either.
const NetworkAdapter kEthernetWithoutGateway =
    Adapter(L"Intel(R) Ethernet Connection I219-V", 6, true, false, {"10.1.1.2"});
// Only the up flag speaks against this one; a choice that ignored it would return 192.168.0.99.
const NetworkAdapter kUnpluggedEthernet =
    Adapter(L"Realtek PCIe GbE Family Controller", 6, false, true, {"192.168.0.99"});
// Type, state and gateway equal those of kEthernet, so apart from the address only the description
// tells this adapter from a physical one.
const NetworkAdapter kOpenVpn = Adapter(L"TAP-Windows Adapter V9", 6, true, true, {"10.8.0.6"});
const NetworkAdapter kWireGuard = Adapter(L"WireGuard Tunnel", 53, true, true, {"10.66.66.2"});
const NetworkAdapter kDialUpVpn = Adapter(L"WAN Miniport (PPTP)", 23, true, true, {"172.16.5.9"});
const NetworkAdapter kHyperVSwitch = Adapter(L"Hyper-V Virtual Ethernet Adapter", 6, true, false, {"172.23.64.1"});
const NetworkAdapter kHyperVWithGateway =
    Adapter(L"Hyper-V Virtual Ethernet Adapter #2", 6, true, true, {"172.24.0.1"});
const NetworkAdapter kVirtualBox =
    Adapter(L"VirtualBox Host-Only Ethernet Adapter", 6, true, false, {"192.168.56.1"});
const NetworkAdapter kLoopback = Adapter(L"Software Loopback Interface 1", 24, true, false, {"127.0.0.1"});
const NetworkAdapter kLinkLocalOnly =
    Adapter(L"Realtek PCIe GbE Family Controller", 6, true, false, {"169.254.12.7"});
// The usable address stands last, so the choice has to look through an adapter's whole list and
// not stop at the first entry.
const NetworkAdapter kLinkLocalBesideLan =
    Adapter(L"Intel(R) Wi-Fi 6 AX201 160MHz", 71, true, true, {"169.254.3.4", "0.0.0.0", "192.168.1.30"});

struct LanAddressCase {
    const char* name;
    // The rows give the adapters in the first inner braces and the addresses found through the
    // host name in the second.
    NetworkSnapshot network;
    // An empty string means that no address fits.
    std::string chosen;
};

void PrintTo(const LanAddressCase& row, std::ostream* out)
{
    *out << row.name;
}

class LanAddressChoice : public ::testing::TestWithParam<LanAddressCase> {};

TEST_P(LanAddressChoice, PrefersAGatewayThenPhysicalAdaptersAndNeverLoopbackOrLinkLocal)
{
    EXPECT_EQ(ChooseLanAddress(GetParam().network), GetParam().chosen);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, LanAddressChoice, ::testing::Values(
    LanAddressCase{"OpenVpnBeforeWifi", {{kOpenVpn, kWifi}, {}}, "192.168.1.20"},
    LanAddressCase{"WireGuardBeforeWifi", {{kWireGuard, kWifi}, {}}, "192.168.1.20"},
    LanAddressCase{"DialUpVpnBeforeEthernet", {{kDialUpVpn, kEthernet}, {}}, "192.168.0.15"},
    LanAddressCase{"HyperVSwitchBeforeEthernet", {{kHyperVSwitch, kEthernet}, {}}, "192.168.0.15"},
    LanAddressCase{"VirtualBoxBeforeWifi", {{kVirtualBox, kWifi}, {}}, "192.168.1.20"},
    LanAddressCase{"VirtualSwitchWithGatewayBeforeEthernetWithout", {{kEthernetWithoutGateway, kHyperVWithGateway}, {}}, "172.24.0.1"},
    LanAddressCase{"EthernetWithoutGatewayBeforeVirtualWithout", {{kVirtualBox, kEthernetWithoutGateway}, {}}, "10.1.1.2"},
    LanAddressCase{"OnlyAVirtualSwitch", {{kHyperVSwitch}, {}}, "172.23.64.1"},
    LanAddressCase{"TwoPhysicalAdaptersFirstWins", {{kEthernet, kSecondEthernet}, {}}, "192.168.0.15"},
    LanAddressCase{"TwoPhysicalAdaptersOtherOrder", {{kSecondEthernet, kEthernet}, {}}, "10.0.0.7"},
    LanAddressCase{"TwoPhysicalAdaptersTheGatewayWins", {{kEthernetWithoutGateway, kWifi}, {}}, "192.168.1.20"},
    LanAddressCase{"UnpluggedAdapterIsSkipped", {{kUnpluggedEthernet, kVirtualBox}, {}}, "192.168.56.1"},
    LanAddressCase{"LinkLocalAndUnspecifiedBesideALanAddress", {{kLinkLocalBesideLan}, {}}, "192.168.1.30"},
    LanAddressCase{"OnlyLoopback", {{kLoopback}, {"127.0.0.1", "127.0.1.1"}}, ""},
    LanAddressCase{"LinkLocalOnly", {{kLoopback, kLinkLocalOnly}, {"169.254.12.7"}}, ""},
    LanAddressCase{"HostNameWhenTheListHasNothing", {{kLoopback}, {"127.0.1.1", "169.254.1.1", "192.168.1.40"}}, "192.168.1.40"},
    LanAddressCase{"HostNameOnlyWhenTheListHasNothing", {{kWifi}, {"192.168.1.40"}}, "192.168.1.20"},
    LanAddressCase{"NothingAtAll", {{}, {}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(LanAddress, OfThisMachineIsOneOfItsOwnReachableAddresses)
{
    // This reads the real machine, so the test cannot expect a fixed address and checks only how
    // the results relate to each other.
    const NetworkSnapshot network = ReadNetworkSnapshot();
    EXPECT_FALSE(network.adapters.empty()) << "the adapter list has at least the loopback adapter";
    // Both sources go into one set because the chosen address may come from an adapter or, failing
    // that, from the host name.
    std::set<std::string> own(network.hostNameAddresses.begin(), network.hostNameAddresses.end());
    for (const NetworkAdapter& adapter : network.adapters) {
        own.insert(adapter.addresses.begin(), adapter.addresses.end());
    }
    const std::string chosen = GetLanIPv4Address();
    // A machine without a LAN address is a valid place to run the tests, so an empty answer
    // passes.
    if (!chosen.empty()) {
        EXPECT_EQ(own.count(chosen), 1u) << chosen;
        in_addr address{};
        // inet_pton returns 1 only for a well-formed address; going on after a failure would judge
        // the zeroed structure instead.
        ASSERT_EQ(inet_pton(AF_INET, chosen.c_str(), &address), 1);
        EXPECT_TRUE(IsReachableFromLan(address));
    }
}

#ifdef _WIN32
// The program takes the adapters as the system lists them, field by field, and chooses among them: here
// the system's list is one the test lays out (the window's tests rely on the same stand-in).
TEST(LanAddress, ReadsTheAdaptersAsTheSystemListsThem)
{
    const NetworkSnapshot office{{kLoopback, kOpenVpn, kUnpluggedEthernet, kLinkLocalBesideLan}, {"127.0.0.1"}};
    test_support::SimulatedNetwork simulated{office};
    const NetworkSnapshot read = ReadNetworkSnapshot();
    // Has to stop the test on a mismatch, because the loop uses the index of one list in the
    // other.
    ASSERT_EQ(read.adapters.size(), office.adapters.size());
    for (std::size_t i = 0; i < read.adapters.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.adapters[i].description, office.adapters[i].description);
        EXPECT_EQ(read.adapters[i].interfaceType, office.adapters[i].interfaceType);
        EXPECT_EQ(read.adapters[i].up, office.adapters[i].up);
        EXPECT_EQ(read.adapters[i].hasGateway, office.adapters[i].hasGateway);
        EXPECT_EQ(read.adapters[i].addresses, office.adapters[i].addresses);
    }
    EXPECT_EQ(GetLanIPv4Address(), "192.168.1.30");
    // Swapping the list in the middle of the test shows that both functions ask the system again
    // at each call: an address kept from before would still be 192.168.1.30.
    simulated.Set(NetworkSnapshot{});
    EXPECT_TRUE(ReadNetworkSnapshot().adapters.empty());
    EXPECT_EQ(GetLanIPv4Address(), "");
}
#endif

// ---- the QR code's squares ----

// The squares of a 7-module finder pattern whose top-left module is at (left, top): a dark ring, a light
// ring and a dark 3 x 3 centre.
bool IsFinderPattern(const std::set<std::pair<int, int>>& dark, int left, int top, int scale)
{
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            // The set holds the top-left pixel of each dark module, hence the steps of scale.
            // Comparing the two conditions with != rejects a missing dark square as well as one
            // too many: (3, 3) must be dark, (1, 1) must be light.
            if ((dark.count({left + x * scale, top + y * scale}) != 0) != (ring || centre)) {
                return false;
            }
        }
    }
    return true;
}

struct QrCase {
    const char* name;
    std::string text;
    int modules; // the symbol's side
};

void PrintTo(const QrCase& row, std::ostream* out)
{
    *out << row.name;
}

class QrSquaresLayout : public ::testing::TestWithParam<QrCase> {};

TEST_P(QrSquaresLayout, FillsTheCodeAreaCentredWithItsQuietZone)
{
    const QrSquares squares = LayOutQrCode(GetParam().text);
    ASSERT_TRUE(squares.encoded);
    // A QR symbol of version v has 17 + 4 * v modules a side, so the rows' 21, 37 and 41 are
    // versions 1, 5 and 6; a change in text length or error correction level can move a row to
    // another version.
    const int side = GetParam().modules;
    // Integer division gives the largest whole number of pixels per module at which the symbol and
    // the quiet zone on both sides still fit.
    const int scale = kQrCodeSide / (side + 2 * kQrQuietZone);
    EXPECT_EQ(squares.scale, scale);
    // The pixels left over by that division are halved to centre the code, and the quiet zone
    // follows before the first module. With 7 pixels left over, 3 go before and 4 after.
    const int first = (kQrCodeSide - (side + 2 * kQrQuietZone) * scale) / 2 + kQrQuietZone * scale;
    const int left = kQrCodeLeft + first;
    const int top = kQrCodeTop + first;
    const std::set<std::pair<int, int>> dark(squares.dark.begin(), squares.dark.end());
    // The set drops duplicates, so equal sizes prove that no square was listed twice.
    EXPECT_EQ(dark.size(), squares.dark.size()) << "a square twice";
    for (const auto& [x, y] : squares.dark) {
        EXPECT_GE(x, left);
        EXPECT_GE(y, top);
        // x + scale is the first pixel beyond the square, so touching the symbol's edge is
        // allowed.
        EXPECT_LE(x + scale, left + side * scale);
        EXPECT_LE(y + scale, top + side * scale);
        EXPECT_EQ((x - left) % scale, 0);
        EXPECT_EQ((y - top) % scale, 0);
    }
    // The three finder patterns sit in their corners: the symbol is neither mirrored nor shifted.
    EXPECT_TRUE(IsFinderPattern(dark, left, top, scale));
    // A finder pattern is 7 modules wide, so the far one starts at side - 7: module 14 in a symbol
    // of 21.
    EXPECT_TRUE(IsFinderPattern(dark, left + (side - 7) * scale, top, scale));
    EXPECT_TRUE(IsFinderPattern(dark, left, top + (side - 7) * scale, scale));
    // A QR symbol has no finder pattern at the bottom right; a mirrored or turned one would show
    // it there and lack it in another corner.
    EXPECT_FALSE(IsFinderPattern(dark, left + (side - 7) * scale, top + (side - 7) * scale, scale));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, QrSquaresLayout, ::testing::Values(
    QrCase{"ConnectionUrl", "http://192.168.1.20:10000/?token=0123456789abcdef0123456789abcdef#k=AbCdEfGhIjKlMnOpQrSt-_", 41},
    QrCase{"ShortestAddress", "http://1.1.1.1:1/?token=0123456789abcdef0123456789abcdef#k=AbCdEfGhIjKlMnOpQrSt-_", 37},
    QrCase{"LongestPort", "http://255.255.255.255:65535/?token=0123456789abcdef0123456789abcdef#k=AbCdEfGhIjKlMnOpQrSt-_", 41},
    QrCase{"Short", "http://x/", 21}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(QrSquares, NothingForNoTextOrTooMuch)
{
    // Failure leaves the list of squares empty too, so code that draws it without looking at
    // encoded paints nothing.
    EXPECT_FALSE(LayOutQrCode("").encoded);
    EXPECT_TRUE(LayOutQrCode("").dark.empty());
    // Lower-case letters need byte mode, which holds at most 2,953 bytes in the largest symbol, so
    // 8,000 cannot fit.
    const QrSquares tooLong = LayOutQrCode(std::string(8000, 'x'));
    EXPECT_FALSE(tooLong.encoded);
    EXPECT_TRUE(tooLong.dark.empty());
}

} // namespace
