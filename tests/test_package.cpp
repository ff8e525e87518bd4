// The release zip as a user gets it: unpacked into a fresh folder, its files checked, and Vantoro.exe
// started from there under Wine until the phone page comes over 127.0.0.1 with the QR code's token.
// The zip is made by `cmake --build build --target package` (scripts/test.sh does so before ctest).
#include "app/AppIds.h"
#include "tests/ScreenTestSupport.h"
#include "tests/TestSupport.h"

#include "VantoroVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <vector>

using namespace test_support;

namespace {

const std::string kVersion = VANTORO_VERSION_TEXT;
const std::string kFolderName = "Vantoro-" + kVersion + "-win64";

// Every file under root, as relative paths with forward slashes.
std::set<std::string> FilesUnder(const std::filesystem::path& root)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.insert(std::filesystem::relative(entry.path(), root).generic_string());
        }
    }
    return files;
}

std::string ToCrLf(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

// A string value of an exe's version resource, for the first translation.
std::wstring VersionString(const std::filesystem::path& exe, const wchar_t* name)
{
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, data.data())) {
        return L"<no version resource>";
    }
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
        return L"<no translation>";
    }
    const auto* pair = static_cast<const WORD*>(value);
    wchar_t block[64] = {};
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%ls", pair[0], pair[1], name);
    if (!VerQueryValueW(data.data(), block, &value, &length) || value == nullptr) {
        return L"<missing>";
    }
    return static_cast<const wchar_t*>(value);
}

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const std::filesystem::path zip = WindowsPath(VANTORO_PACKAGE_PATH);
        ASSERT_TRUE(std::filesystem::exists(zip))
            << VANTORO_PACKAGE_PATH << " is missing: cmake --build build --target package makes it";
        ASSERT_GE(std::filesystem::last_write_time(zip),
                  std::filesystem::last_write_time(WindowsPath(VANTORO_EXE_PATH)))
            << "the zip is older than the exe: cmake --build build --target package makes it anew";

        // Unpacked with a tool of the host, as a user's unzip would.
        const std::string into = HostPath(folder.Path());
        ASSERT_FALSE(into.empty());
        ASSERT_TRUE(
            RunHostCommand("cd '" + into + "' && '" VANTORO_CMAKE "' -E tar xf '" VANTORO_PACKAGE_PATH "'"));
        root = folder.Path() / kFolderName;
    }

    TempFolder folder;
    std::filesystem::path root;
};

TEST_F(PackageTest, HoldsOneFolderWithTheProgramThePageTheGuideAndTheNotices)
{
    std::set<std::string> expected = {kFolderName + "/Vantoro.exe", kFolderName + "/README.txt",
                                      kFolderName + "/THIRD-PARTY-NOTICES.txt"};
    const std::filesystem::path sourcePage = WindowsPath(VANTORO_SOURCE_WEBROOT);
    for (const std::string& file : FilesUnder(sourcePage)) {
        expected.insert(kFolderName + "/webroot/" + file);
        EXPECT_TRUE(ReadFile(root / "webroot" / file) == ReadFile(sourcePage / file)) << file << " differs";
    }
    EXPECT_EQ(FilesUnder(folder.Path()), expected);
}

TEST_F(PackageTest, ExeAndGuideCarryTheProjectVersion)
{
    const std::wstring version(kVersion.begin(), kVersion.end());
    const std::filesystem::path exe = root / "Vantoro.exe";
    EXPECT_EQ(VersionString(exe, L"ProductVersion"), version);
    EXPECT_EQ(VersionString(exe, L"FileVersion"), version);
    EXPECT_EQ(VersionString(exe, L"ProductName"), L"Vantoro");

    const std::string guide = ReadFile(root / "README.txt");
    EXPECT_EQ(guide.rfind("Vantoro " + kVersion + " - user's guide\r\n", 0), 0u) << guide.substr(0, 80);
    EXPECT_EQ(guide.find('@'), std::string::npos) << "a placeholder was left unreplaced";
    EXPECT_EQ(guide, ToCrLf(guide)) << "every line ends in CR LF, for Notepad";
}

struct NoticeCase {
    const char* title;   // the section heading in the notices file
    const char* license; // the licence text the build fetched, in build/third_party/licenses
};

const NoticeCase kNotices[] = {
    {"cpp-httplib", "cpp-httplib.txt"},
    {"toml++", "tomlplusplus.txt"},
    {"QR Code generator library (qrcodegen)", "qrcodegen.txt"},
    {"MinGW-w64 runtime", "mingw-w64-runtime.txt"},
    {"winpthreads (MinGW-w64)", "winpthreads.txt"},
};

TEST_F(PackageTest, NoticesHoldTheFetchedLicenceTextOfEverythingLinkedIn)
{
    const std::string notices = ReadFile(root / "THIRD-PARTY-NOTICES.txt");
    ASSERT_EQ(notices.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 byte-order mark";
    EXPECT_EQ(notices, ToCrLf(notices));
    for (const NoticeCase& row : kNotices) {
        const std::string license = ReadFile(WindowsPath(VANTORO_LICENSES) + L"\\" +
                                             std::wstring(row.license, row.license + strlen(row.license)));
        ASSERT_GT(license.size(), 500u) << row.license;
        EXPECT_NE(notices.find("\r\n" + std::string(row.title) + "\r\nLicence text from "), std::string::npos)
            << row.title;
        EXPECT_NE(notices.find(ToCrLf(license)), std::string::npos) << row.title << ": text not found unchanged";
    }
}

TEST_F(PackageTest, UnpackedProgramServesThePageOfItsQrCodeOverLoopback)
{
    Program program(root / "Vantoro.exe");
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }));
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);

    // Another program may hold the default port on a shared machine; the user would pick another too.
    const int port = FindFreePort();
    ASSERT_TRUE(SetDlgItemInt(window, IDC_PORT_EDIT, static_cast<UINT>(port), FALSE));
    SendMessageW(GetDlgItem(window, IDM_START_SERVER), BM_CLICK, 0, 0);

    // Scan the code as the phone would: from the screen.
    POINT topLeft{526, 96};
    POINT bottomRight{764, 296};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    std::optional<std::string> url;
    ASSERT_TRUE(WaitUntil(
        [&] {
            url = DecodeQrOnScreen({topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
            return url.has_value();
        },
        std::chrono::seconds(90)));
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*url, parts, std::regex(R"(http://([0-9.]*):([0-9]+)/\?token=([0-9a-f]{32}))")))
        << *url;
    EXPECT_EQ(parts[2].str(), std::to_string(port));
    const std::string token = parts[3].str();

    // The host part is the PC's LAN address; the same server answers on 127.0.0.1.
    HttpTestClient client(port);
    const HttpReply page = client.Get("/?token=" + token);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body == ReadFile(root / "webroot" / "vantoro.html")) << "not the unpacked page";
    const HttpReply script = client.Get("/vantoro.js?token=" + token);
    EXPECT_EQ(script.status, 200);
    EXPECT_TRUE(script.body == ReadFile(root / "webroot" / "vantoro.js")) << "not the unpacked script";
    EXPECT_EQ(client.Get("/").status, 403); // and nothing without the token

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    // The settings land beside the unpacked exe.
    EXPECT_NE(ReadFile(root / "vantoro.toml").find("port = " + std::to_string(port) + "\n"), std::string::npos);
}

} // namespace
