// The settings record and its TOML file "vantoro.toml": defaults, loading, the exact text written, and
// failed saves that leave the old file alone. Everything runs against the real file system.
#include "app/TextConvert.h"
#include "settings/VantoroConfig.h"
#include "tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The exact file a default record produces: LF only, no line feed after the last line.
constexpr char kDefaultText[] = "[appearance]\n"
                                "theme = 'light'\n"
                                "\n"
                                "[input]\n"
                                "mode = 'sendinput'\n"
                                "\n"
                                "[server]\n"
                                "auto_start = false\n"
                                "plain_requests = false\n"
                                "port = 10000\n"
                                "web_root = './webroot'\n"
                                "\n"
                                "[window]\n"
                                "always_on_top = false\n"
                                "start_minimized = false";

// Turns a record into one line, so that a failed comparison shows all the printed fields at once.
// The restore token is not among them; its own test compares it directly. A new field must be
// added here and in NothingDefault before the load table can notice it.
std::string Describe(const CVantoroConfig& config)
{
    std::ostringstream out;
    // The length counts wchar_t units and so depends on the platform: U+1F600 is two units on
    // Windows and one where wchar_t has 32 bits. Compare it only between records made in the same
    // build.
    out << "port=" << config.port << " web_root=[" << WideToUtf8(config.web_root) << "]"
        << " web_root_units=" << config.web_root.size() << " auto_start=" << config.auto_start
        << " mode=" << config.mode << " always_on_top=" << config.always_on_top
        << " start_minimized=" << config.start_minimized << " theme=" << config.theme
        << " plain_requests=" << config.plain_requests;
    return out.str();
}

CVantoroConfig Defaults()
{
    return CVantoroConfig{};
}

// Starts from a default record, so a table row names only the fields that differ from the
// defaults.
CVantoroConfig With(const std::function<void(CVantoroConfig&)>& change)
{
    CVantoroConfig config;
    change(config);
    return config;
}

// A record with no field at its default, so a load that leaves a field alone shows up.
CVantoroConfig NothingDefault()
{
    return With([](CVantoroConfig& c) {
        c.port = 4321;
        c.web_root = L"Z:\\elsewhere";
        c.auto_start = true;
        c.mode = 1;
        c.always_on_top = true;
        c.start_minimized = true;
        c.theme = 1;
        c.plain_requests = true;
    });
}

// The layout the writer produces for any record whose strings need no escaping.
std::string FileText(const std::string& theme, const std::string& mode, bool autoStart, int port,
                     const std::string& webRootLiteral, bool alwaysOnTop, bool startMinimized,
                     bool plainRequests = false)
{
    auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    // theme and mode get their single quotes here, but webRootLiteral goes in as it stands, quotes
    // included. The caller thereby states which TOML string form the writer must choose.
    return "[appearance]\ntheme = '" + theme + "'\n\n[input]\nmode = '" + mode +
           "'\n\n[server]\nauto_start = " + flag(autoStart) + "\nplain_requests = " + flag(plainRequests) +
           "\nport = " + std::to_string(port) + "\nweb_root = " + webRootLiteral +
           "\n\n[window]\nalways_on_top = " + flag(alwaysOnTop) + "\nstart_minimized = " + flag(startMinimized);
}

// Binary mode keeps LF and CR LF as given on Windows too. ASSERT_TRUE needs a void function and
// returns only from this one; the calling test runs on after a failure, though it is marked as
// failed.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path.string();
}

// A file that cannot be opened gives nullopt and an empty file gives "", so the two cannot be
// confused in a comparison.
std::optional<std::string> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The order of a directory_iterator is unspecified, so the names are sorted to make the lists
// comparable. Subfolders are named but not entered.
std::vector<std::wstring> FolderEntries(const fs::path& folder)
{
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh folder of its own; g_settingsPath points into it.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        folder_ = temp_.Path();
        // LoadSettings and SaveSettings take no path; they work on this global. A test that needs
        // another place assigns it again in its body, after SetUp has run.
        g_settingsPath = folder_ / L"vantoro.toml";
    }

    void TearDown() override
    {
        // Read-only files would make the folder's removal fail.
        std::error_code ignored;
        // Walks subfolders as well, since some tests put their file deeper. TearDown runs before
        // the fixture's members are destroyed, so the write bits are back by the time temp_ goes.
        for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        }
        // Keeps a later test without this fixture from using a path into a folder that is gone.
        g_settingsPath.clear();
    }

    test_support::TempFolder temp_;
    fs::path folder_;
};

// ---------------------------------------------------------------------------------------------------
// Loading

struct LoadCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::optional<std::string> file; // nullopt: no file at all
    // What LoadSettings must return. The record is compared whatever the result, so a failed load
    // has to leave a definite state too.
    bool result;
    CVantoroConfig expected;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it the row would
// appear as raw bytes.
void PrintTo(const LoadCase& row, std::ostream* out)
{
    *out << row.name;
}

std::string PrintLoadCase(const ::testing::TestParamInfo<LoadCase>& info)
{
    return info.param.name;
}

// SettingsFile already derives from ::testing::Test, so only the parameter interface is added,
// which supplies GetParam.
class LoadSettingsTable : public SettingsFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSettingsTable, LoadsRecord)
{
    const LoadCase& row = GetParam();
    // With nullopt nothing is written and the path names no file, which differs from the empty
    // file that "" creates.
    if (row.file) {
        WriteBytes(g_settingsPath, *row.file);
    }
    // Starting from values that differ from the defaults means a row passes only if the load
    // resets the fields that the file does not set, on failure as well as on success.
    CVantoroConfig config = NothingDefault();
    EXPECT_EQ(config.LoadSettings(), row.result);
    EXPECT_EQ(Describe(config), Describe(row.expected));
}

const LoadCase kLoadCases[] = {
    {"NoFile", std::nullopt, false, Defaults()},
    {"EmptyFile", "", true, Defaults()},
    {"FullFile",
     "[server]\nport = 8080\nweb_root = 'C:\\www'\nauto_start = true\n[input]\nmode = 'clipboard'\n"
     "[window]\nalways_on_top = true\nstart_minimized = true\n[appearance]\ntheme = 'dark'\n",
     true, With([](CVantoroConfig& c) {
         // The file has no plain_requests, and the record had it set before the load, so the
         // expected false shows that a missing key returns to its default.
         c.port = 8080;
         // The doubled backslash is C++ only. The file holds 'C:\www', and a single-quoted TOML
         // string has no escapes.
         c.web_root = L"C:\\www";
         c.auto_start = true;
         c.mode = 1;
         c.always_on_top = true;
         c.start_minimized = true;
         c.theme = 1;
     })},
    {"FullFileWithPlainRequests",
     "[server]\nport = 8080\nweb_root = 'C:\\www'\nauto_start = true\nplain_requests = true\n"
     "[input]\nmode = 'clipboard'\n"
     "[window]\nalways_on_top = true\nstart_minimized = true\n[appearance]\ntheme = 'dark'\n",
     true, With([](CVantoroConfig& c) {
         c.port = 8080;
         c.web_root = L"C:\\www";
         c.auto_start = true;
         c.mode = 1;
         c.always_on_top = true;
         c.start_minimized = true;
         c.theme = 1;
         c.plain_requests = true;
     })},
    {"OnlyInputClipboardInCapitals", "[input]\nmode = 'CLIPBOARD'\n", true,
     With([](CVantoroConfig& c) { c.mode = 1; })},
    {"ModeWithSpaceIsSendInput", "[input]\nmode = 'clipboard '\n", true, Defaults()},
    {"ModeNotStringIsSendInput", "[input]\nmode = 1\n", true, Defaults()},
    {"ModeNonAsciiCapitalNotLowered", "[input]\nmode = 'CL\xC4\xB0PBOARD'\n", true, Defaults()},
    {"PortZero", "[server]\nport = 0\n", true, With([](CVantoroConfig& c) { c.port = 1; })},
    {"PortNegative", "[server]\nport = -80\n", true, With([](CVantoroConfig& c) { c.port = 1; })},
    {"PortAboveRange", "[server]\nport = 99999\n", true, With([](CVantoroConfig& c) { c.port = 65535; })},
    {"PortHighest", "[server]\nport = 65535\n", true, With([](CVantoroConfig& c) { c.port = 65535; })},
    {"PortLowest", "[server]\nport = 1\n", true, With([](CVantoroConfig& c) { c.port = 1; })},
    {"PortHex", "[server]\nport = 0x1F90\n", true, With([](CVantoroConfig& c) { c.port = 8080; })},
    {"PortWholeFloat", "[server]\nport = 8080.0\n", true, With([](CVantoroConfig& c) { c.port = 8080; })},
    {"PortFractionalFloat", "[server]\nport = 8080.5\n", true, Defaults()},
    {"PortInfinity", "[server]\nport = inf\n", true, Defaults()},
    {"PortNaN", "[server]\nport = nan\n", true, Defaults()},
    {"PortString", "[server]\nport = \"8080\"\n", true, Defaults()},
    {"PortLow32BitsOf2Pow32Plus8080", "[server]\nport = 4294975376\n", true,
     With([](CVantoroConfig& c) { c.port = 8080; })},
    {"PortLow32BitsNegative", "[server]\nport = 2147483648\n", true, With([](CVantoroConfig& c) { c.port = 1; })},
    {"PortHugeFloatWhole", "[server]\nport = 4294975376.0\n", true,
     With([](CVantoroConfig& c) { c.port = 8080; })},
    {"PortTrue", "[server]\nport = true\n", true, With([](CVantoroConfig& c) { c.port = 1; })},
    {"PortArray", "[server]\nport = [8080]\n", true, Defaults()},
    {"WebRootEmptyStaysEmpty", "[server]\nweb_root = ''\n", true,
     With([](CVantoroConfig& c) { c.web_root = L""; })},
    {"WebRootNotString", "[server]\nweb_root = 5\n", true, Defaults()},
    {"WebRootNonAscii", "[server]\nweb_root = 'D:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xF0\x9F\x98\x80'\n", true,
     With([](CVantoroConfig& c) { c.web_root = L"D:\\\x65E5\x672C\\\U0001F600"; })},
    {"WebRootEscapes", "[server]\nweb_root = \"a\\tb\\\\c\"\n", true,
     With([](CVantoroConfig& c) { c.web_root = L"a\tb\\c"; })},
    {"AutoStartIntegerOne", "[server]\nauto_start = 1\n", true,
     With([](CVantoroConfig& c) { c.auto_start = true; })},
    {"AutoStartIntegerNegative", "[server]\nauto_start = -7\n", true,
     With([](CVantoroConfig& c) { c.auto_start = true; })},
    {"AutoStartIntegerZero", "[server]\nauto_start = 0\n", true, Defaults()},
    {"AutoStartFloatOne", "[server]\nauto_start = 1.0\n", true, Defaults()},
    {"AutoStartStringTrue", "[server]\nauto_start = \"true\"\n", true, Defaults()},
    {"PlainRequestsTrue", "[server]\nplain_requests = true\n", true,
     With([](CVantoroConfig& c) { c.plain_requests = true; })},
    {"PlainRequestsFalse", "[server]\nplain_requests = false\n", true, Defaults()},
    {"PlainRequestsIntegerOne", "[server]\nplain_requests = 1\n", true,
     With([](CVantoroConfig& c) { c.plain_requests = true; })},
    {"PlainRequestsStringTrue", "[server]\nplain_requests = 'true'\n", true, Defaults()},
    {"PlainRequestsInAnotherTable", "[input]\nplain_requests = true\n", true, Defaults()},
    {"WindowFlags", "[window]\nalways_on_top = 2\nstart_minimized = true\n", true, With([](CVantoroConfig& c) {
         // The file gives 2 here: an integer other than zero turns a flag on, -7 in an earlier row
         // included. The float 1.0 and the string 'true' do not count and leave the default.
         c.always_on_top = true;
         c.start_minimized = true;
     })},
    {"WindowFlagsWrongTypes", "[window]\nalways_on_top = 'true'\nstart_minimized = 1.0\n", true, Defaults()},
    {"ThemeDarkCapitalised", "[appearance]\ntheme = 'Dark'\n", true, With([](CVantoroConfig& c) { c.theme = 1; })},
    {"ThemeBlackIsLight", "[appearance]\ntheme = 'black'\n", true, Defaults()},
    {"ThemeNotString", "[appearance]\ntheme = 1\n", true, Defaults()},
    {"ServerNotATable", "server = 5\n[input]\nmode = 'clipboard'\n", true,
     With([](CVantoroConfig& c) { c.mode = 1; })},
    {"AllTablesNotTables", "server = 5\ninput = 'clipboard'\nwindow = true\nappearance = ['dark']\n", true,
     Defaults()},
    {"TableNamesAreCaseSensitive", "[Server]\nport = 8080\n[INPUT]\nmode = 'clipboard'\n", true, Defaults()},
    {"KeyNamesAreCaseSensitive", "[server]\nPort = 8080\n", true, Defaults()},
    {"InlineAndDottedTables", "server = { port = 8080 }\nappearance.theme = 'dark'\n", true,
     With([](CVantoroConfig& c) {
         // An inline table and a dotted key must give the same result as the [server] and
         // [appearance] headers.
         c.port = 8080;
         c.theme = 1;
     })},
    {"SyntaxErrorAfterValidValues",
     "[server]\nport = 8080\nauto_start = true\n[input]\nmode = 'clipboard'\n[window\n", false, Defaults()},
    {"DuplicateKey", "[server]\nport = 8080\nport = 8081\n", false, Defaults()},
    {"InvalidUtf8", "[server]\nweb_root = 'C:\\\xFF\xFE'\n", false, Defaults()},
    {"Utf8ByteOrderMark", "\xEF\xBB\xBF[server]\nport = 8080\n", true,
     With([](CVantoroConfig& c) { c.port = 8080; })},
    {"CrLfLineEnds", "[server]\r\nport = 8080\r\n[appearance]\r\ntheme = 'dark'\r\n", true,
     With([](CVantoroConfig& c) {
         // The file ends its lines with CR LF; the CR must not become part of a value or make the
         // parse fail.
         c.port = 8080;
         c.theme = 1;
     })},
    {"UnknownKeysAndTablesIgnored",
     "# comment\ntitle = 'x'\n[server]\nport = 8081\nhost = '0.0.0.0'\n[other]\nx = 1\n[window]\n"
     "always_on_top = true # trailing comment\ncolour = 'red'\n[window.sub]\ny = 2\n",
     true, With([](CVantoroConfig& c) {
         // An unknown key, table or subtable neither fails the load nor disturbs the known keys
         // around it.
         c.port = 8081;
         c.always_on_top = true;
     })},
};

// The last argument names the tests after their rows, as in
// Settings/LoadSettingsTable.LoadsRecord/NoFile, so a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Settings, LoadSettingsTable, ::testing::ValuesIn(kLoadCases), PrintLoadCase);

TEST_F(SettingsFile, LoadOfAFolderFailsWithDefaults)
{
    // The path exists but cannot be read as a file, so a load that tested only for existence would
    // go wrong here.
    fs::create_directory(g_settingsPath);
    CVantoroConfig config = NothingDefault();
    EXPECT_FALSE(config.LoadSettings());
    EXPECT_EQ(Describe(config), Describe(Defaults()));
}

TEST_F(SettingsFile, LoadFromNonAsciiFolder)
{
    g_settingsPath = folder_ / u8"\u65E5\u672C \u00E9" / L"vantoro.toml";
    // The folders must come first, because opening an ofstream does not create them.
    fs::create_directories(g_settingsPath.parent_path());
    WriteBytes(g_settingsPath, "[server]\nport = 8123\n");
    CVantoroConfig config;
    EXPECT_TRUE(config.LoadSettings());
    EXPECT_EQ(config.port, 8123);
}

TEST(SettingsRecord, ResetToDefaultsRestoresEveryField)
{
    CVantoroConfig config = NothingDefault();
    config.ResetToDefaults();
    // Written out instead of compared with Defaults(), so that a changed default value fails here.
    // "./webroot" has 9 characters, and the flags print as 0.
    EXPECT_EQ(Describe(config), "port=10000 web_root=[./webroot] web_root_units=9 auto_start=0 mode=0 "
                                "always_on_top=0 start_minimized=0 theme=0 plain_requests=0");
    // A new record and a reset one must agree; the rest of the tests use the new one as their
    // measure of the defaults.
    EXPECT_EQ(Describe(CVantoroConfig{}), Describe(config));
}

// ---------------------------------------------------------------------------------------------------
// Saving

TEST_F(SettingsFile, DefaultRecordWritesExactDefaultText)
{
    ASSERT_TRUE(CVantoroConfig{}.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath), std::string(kDefaultText));
    // Ties FileText to the literal text above, so the tests that build their expected text with it
    // rest on a layout checked independently.
    EXPECT_EQ(FileText("light", "sendinput", false, 10000, "'./webroot'", false, false), kDefaultText);
}

struct SaveCase {
    const char* name;
    CVantoroConfig record;
    // The whole file, byte for byte, not just the part that the row is about.
    std::string text;
};

void PrintTo(const SaveCase& row, std::ostream* out)
{
    *out << row.name;
}

std::string PrintSaveCase(const ::testing::TestParamInfo<SaveCase>& info)
{
    return info.param.name;
}

class SaveSettingsTable : public SettingsFile, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveSettingsTable, WritesText)
{
    // A longer old file must be replaced whole, not overwritten in place.
    WriteBytes(g_settingsPath, std::string(4096, '#') + "\n");
    // Stops here on a failed save, since the file would then still hold the old filler and the
    // comparison would only add noise.
    ASSERT_TRUE(GetParam().record.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath), GetParam().text);
}

// Strings are written in single quotes where possible, with backslashes left single. Such a string
// cannot hold an apostrophe, so C:\it's changes to double quotes and its backslash is doubled:
// "C:\\it's".
const SaveCase kSaveCases[] = {
    {"EveryFieldSet", NothingDefault(),
     FileText("dark", "clipboard", true, 4321, "'Z:\\elsewhere'", true, true, true)},
    {"EmptyWebRootAsTwoQuotes", With([](CVantoroConfig& c) { c.web_root = L""; }),
     FileText("light", "sendinput", false, 10000, "''", false, false)},
    {"BackslashesUnescaped", With([](CVantoroConfig& c) { c.web_root = L"C:\\www\\site"; }),
     FileText("light", "sendinput", false, 10000, "'C:\\www\\site'", false, false)},
    {"NonAsciiAsUtf8", With([](CVantoroConfig& c) { c.web_root = L"D:\\\x65E5\x672C\\\U0001F600"; }),
     FileText("light", "sendinput", false, 10000, "'D:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xF0\x9F\x98\x80'", false,
              false)},
    {"SingleQuoteGivesBasicString", With([](CVantoroConfig& c) { c.web_root = L"C:\\it's"; }),
     FileText("light", "sendinput", false, 10000, "\"C:\\\\it's\"", false, false)},
    {"OtherModeAndThemeValuesWriteDefaults", With([](CVantoroConfig& c) {
         // Neither number stands for a known choice. The writer must still produce a valid file,
         // so 7 is saved as 'sendinput' and -1 as 'light'.
         c.mode = 7;
         c.theme = -1;
     }),
     FileText("light", "sendinput", false, 10000, "'./webroot'", false, false)},
    {"PortExtremes", With([](CVantoroConfig& c) { c.port = 65535; }),
     FileText("light", "sendinput", false, 65535, "'./webroot'", false, false)},
};

INSTANTIATE_TEST_SUITE_P(Settings, SaveSettingsTable, ::testing::ValuesIn(kSaveCases), PrintSaveCase);

TEST_F(SettingsFile, RoundTripKeepsEveryValue)
{
    // Values that force different TOML string forms: quotes of both kinds, tabs, line breaks,
    // three apostrophes in a row and control characters. The leading line break matters because
    // TOML drops one that directly follows the opening of a multi-line string, so a careless
    // writer would lose it.
    const std::wstring webRoots[] = {
        L"./webroot",
        L"",
        L"C:\\Program Files\\Vantoro\\webroot",
        L"\\\\server\\share\\it's here",
        L"tab\there",
        L"\"quoted\"",
        L"\x65E5\x672C\U0001F600",
        L"line\nbreak",
        L"\nleading line break",
        L"trailing line break\n",
        L"three ''' quotes\nand a line break",
        L"cr\r\nlf",
        L"control\x01\x1F\x7F",
    };
    for (const std::wstring& webRoot : webRoots) {
        // always_on_top keeps its default false while the other flags are true, so a mix-up
        // between the two window flags would show.
        const CVantoroConfig saved = With([&](CVantoroConfig& c) {
            c.port = 65535;
            c.web_root = webRoot;
            c.auto_start = true;
            c.mode = 1;
            c.start_minimized = true;
            c.theme = 1;
            c.plain_requests = true;
        });
        ASSERT_TRUE(saved.SaveSettings()) << Describe(saved);
        CVantoroConfig loaded;
        EXPECT_TRUE(loaded.LoadSettings()) << Describe(saved) << "\n" << ReadBytes(g_settingsPath).value_or("");
        EXPECT_EQ(Describe(loaded), Describe(saved)) << ReadBytes(g_settingsPath).value_or("");
        // A CR in a value has to be written as an escape. Comparing the loaded value alone would
        // miss a raw CR that the parser happened to keep.
        EXPECT_EQ(ReadBytes(g_settingsPath).value_or("").find('\r'), std::string::npos) << "raw CR in the file";
    }
}

// The desktop portal's restore token (Linux on GNOME and KDE): kept in [input], and written only when
// there is one, so that a file without it stays as it was.
TEST_F(SettingsFile, PortalRestoreTokenIsKeptWhenThereIsOne)
{
    // The token holds both a double quote and an apostrophe, so neither kind of quotes can take it
    // without special care.
    const CVantoroConfig saved = With([](CVantoroConfig& c) { c.portal_restore_token = "3f1c-token\"'x"; });
    ASSERT_TRUE(saved.SaveSettings());
    const std::string text = ReadBytes(g_settingsPath).value_or("");
    const std::size_t input = text.find("[input]");
    const std::size_t key = text.find("portal_restore_token = ");
    // Checked first because npos is the largest value and would satisfy the EXPECT_GT below even
    // with the key missing.
    ASSERT_NE(key, std::string::npos) << text;
    EXPECT_GT(key, input) << text;
    // Together with the check above, this places the key after the [input] header and before
    // [window].
    EXPECT_LT(key, text.find("[window]")) << text;
    CVantoroConfig loaded;
    ASSERT_TRUE(loaded.LoadSettings());
    EXPECT_EQ(loaded.portal_restore_token, "3f1c-token\"'x");

    // A default record has an empty token, so this save must drop the key that the previous file
    // had.
    ASSERT_TRUE(CVantoroConfig{}.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath).value_or("").find("portal_restore_token"), std::string::npos);
    // loaded still holds the token from the first load, so this shows that a load clears it when
    // the key is absent.
    ASSERT_TRUE(loaded.LoadSettings());
    EXPECT_EQ(loaded.portal_restore_token, "");
}

TEST_F(SettingsFile, OnlyInputTableSavesAllEightKeysInLowerCase)
{
    WriteBytes(g_settingsPath, "[input]\nmode = 'CLIPBOARD'\n");
    CVantoroConfig config;
    // The load turns CLIPBOARD into mode 1 and the save writes the name that belongs to 1. The
    // original spelling is not kept in the record, hence the lower case.
    ASSERT_TRUE(config.LoadSettings());
    ASSERT_TRUE(config.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath),
              FileText("light", "clipboard", false, 10000, "'./webroot'", false, false));
}

TEST_F(SettingsFile, CommentsAndExtraKeysAreGoneAfterSave)
{
    // Only start_minimized, web_root and port are known here. The save writes from the record and
    // not from the old text, so the comments, extra, [zzz] and the CR LF line ends all disappear.
    WriteBytes(g_settingsPath, "# my settings\r\n"
                               "[window]\r\n"
                               "start_minimized = true   # no visible effect\r\n"
                               "extra = 1\r\n"
                               "[server]\r\n"
                               "web_root = 'C:\\www'\r\n"
                               "port = 8080\r\n"
                               "[zzz]\r\n"
                               "a = 'b'\r\n");
    CVantoroConfig config;
    ASSERT_TRUE(config.LoadSettings());
    ASSERT_TRUE(config.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath), FileText("light", "sendinput", false, 8080, "'C:\\www'", false, true));

    // Loads the rewritten file into a new record, to show that the known values survived although
    // the text around them changed.
    CVantoroConfig again;
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_TRUE(again.start_minimized);
    EXPECT_EQ(Describe(again), Describe(config));
}

TEST_F(SettingsFile, SaveCreatesMissingFolders)
{
    // Two levels are missing, one with a space and a non-ASCII letter in its name, so creating
    // just the last folder would not be enough.
    g_settingsPath = folder_ / L"a" / u8"b \u00E9" / L"vantoro.toml";
    ASSERT_TRUE(CVantoroConfig{}.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath), std::string(kDefaultText));
    EXPECT_EQ(FolderEntries(g_settingsPath.parent_path()), std::vector<std::wstring>{L"vantoro.toml"});
}

TEST_F(SettingsFile, SaveLeavesNoOtherFileBehind)
{
    // "old" is not valid TOML. A save must replace it without needing to read it first.
    WriteBytes(g_settingsPath, "old");
    ASSERT_TRUE(NothingDefault().SaveSettings());
    ASSERT_TRUE(CVantoroConfig{}.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath), std::string(kDefaultText));
    // Any helper file that a save might use has to be gone once it returns, after replacing a file
    // as well as after creating one.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"vantoro.toml"});
}

// ---------------------------------------------------------------------------------------------------
// Failed saves leave the old file exactly as it was

TEST_F(SettingsFile, ReadOnlyFileIsLeftUntouched)
{
    // The comment and the mixed line ends would not survive a rewrite, so any change to the file
    // shows in the byte comparison.
    const std::string old = "[server]\nport = 8080\n# keep me\r\n";
    WriteBytes(g_settingsPath, old);
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesW(g_settingsPath.c_str(), FILE_ATTRIBUTE_READONLY));
#else
    // No write bit for anyone: the mode says read-only even to root, who could still open it for writing.
    fs::permissions(g_settingsPath, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif

    // Writing a new file and renaming it over the old one can succeed on a read-only file, because
    // a rename depends on the folder's permissions on POSIX systems. The save therefore has to
    // respect the file's own mode and refuse.
    EXPECT_FALSE(CVantoroConfig{}.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath), old);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"vantoro.toml"});
#ifdef _WIN32
    // A save that removed the attribute to get its way and then failed would be caught here.
    EXPECT_NE(GetFileAttributesW(g_settingsPath.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
#else
    // The mask leaves only the nine read, write and execute bits, so other mode bits cannot upset
    // the comparison.
    EXPECT_EQ(fs::status(g_settingsPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif
}

#ifndef _WIN32
// A new file takes the mode of the one it replaces.
TEST_F(SettingsFile, SaveKeepsTheModeOfTheOldFile)
{
    WriteBytes(g_settingsPath, "old");
    // Owner-only access (0600) is narrower than what a new file normally gets, so the final check
    // fails if the save just takes the default mode.
    fs::permissions(g_settingsPath, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(CVantoroConfig{}.SaveSettings());
    EXPECT_EQ(ReadBytes(g_settingsPath), std::string(kDefaultText));
    EXPECT_EQ(fs::status(g_settingsPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST_F(SettingsFile, FolderThatIsAFileFails)
{
    // The parent of the settings path is a plain file, so no folder can be made there. The save
    // must report that and leave the blocker as it was.
    const fs::path blocker = folder_ / L"blocker";
    WriteBytes(blocker, "not a folder");
    g_settingsPath = blocker / L"vantoro.toml";

    EXPECT_FALSE(CVantoroConfig{}.SaveSettings());
    EXPECT_EQ(ReadBytes(blocker), std::string("not a folder"));
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"blocker"});
}

TEST_F(SettingsFile, SettingsPathThatIsAFolderFails)
{
    fs::create_directory(g_settingsPath);
    // A folder stands where the file should go. It must be neither replaced nor removed, and the
    // single entry expected below is that folder itself.
    EXPECT_FALSE(CVantoroConfig{}.SaveSettings());
    EXPECT_TRUE(fs::is_directory(g_settingsPath));
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"vantoro.toml"});
}

#ifdef _WIN32
TEST_F(SettingsFile, MissingDriveFails)
{
    const DWORD drives = GetLogicalDrives();
    wchar_t letter = 0;
    for (wchar_t candidate = L'Q'; candidate <= L'Y' && letter == 0; ++candidate) {
        // Bit 0 of the mask stands for A, so Q is bit 16. A clear bit means that no drive has the
        // letter, and the loop stops at the first one found between Q and Y.
        if ((drives & (1u << (candidate - L'A'))) == 0) {
            letter = candidate;
        }
    }
    // letter stays 0 when all nine candidates are in use; the test then fails here instead of
    // writing to a real drive.
    ASSERT_NE(letter, 0) << "no free drive letter";
    g_settingsPath = std::wstring(1, letter) + L":\\vantoro\\vantoro.toml";
    EXPECT_FALSE(CVantoroConfig{}.SaveSettings());
}
#endif

TEST_F(SettingsFile, EmptyPathFails)
{
    // An empty path means there is no place to save to or load from. Both calls must return false,
    // and the load still has to put the defaults into the record.
    g_settingsPath.clear();
    EXPECT_FALSE(CVantoroConfig{}.SaveSettings());
    CVantoroConfig config = NothingDefault();
    EXPECT_FALSE(config.LoadSettings());
    EXPECT_EQ(Describe(config), Describe(Defaults()));
}

} // namespace
