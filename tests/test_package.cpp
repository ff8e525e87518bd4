// The release zip as a user gets it: unpacked into a fresh folder, its files checked, and Vantoro.exe
// started from there under Wine until the phone page comes over 127.0.0.1 with the QR code's token; an
// upgrade unpacked over an older folder; the checksum file beside the zip, and the fixed order and times
// that let the same sources make the same zip. The zip is made by
// `cmake --build build --target package` (scripts/test.sh does so before ctest).
#include "app/AppIds.h"
#include "tests/ScreenTestSupport.h"
#include "tests/TestSupport.h"

#include "VantoroVersion.h"

#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

using namespace test_support;

namespace {

const std::string kVersion = VANTORO_VERSION_TEXT;
// Without the version: a new release unpacked over an old one replaces it in place.
const std::string kFolderName = "Vantoro";
const std::string kZipName = "Vantoro-" + kVersion + "-win64.zip";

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

// "a,b,c" as {"a", "b", "c"}: a list handed over by the build as one definition.
std::vector<std::string> SplitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
        parts.push_back(part);
    }
    return parts;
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

// The 16-bit and 32-bit little-endian numbers at an offset of the bytes; 0 past their end.
std::uint32_t Little(const std::string& bytes, size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0u);
    }
    return value;
}

struct ZipEntry {
    std::string name;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
};

// The entries of a zip's central directory, in the order it lists them; empty when it has none.
std::vector<ZipEntry> ZipEntries(const std::string& zip)
{
    const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) {
        return {};
    }
    std::vector<ZipEntry> entries;
    size_t at = Little(zip, end + 16, 4);
    for (std::uint32_t i = 0; i < Little(zip, end + 10, 2) && Little(zip, at, 4) == 0x02014b50; ++i) {
        const size_t nameLength = Little(zip, at + 28, 2);
        entries.push_back({zip.substr(at + 46, nameLength), static_cast<std::uint16_t>(Little(zip, at + 12, 2)),
                           static_cast<std::uint16_t>(Little(zip, at + 14, 2))});
        at += 46 + nameLength + Little(zip, at + 30, 2) + Little(zip, at + 32, 2);
    }
    return entries;
}

// SHA-256 of the bytes in lower-case hex.
std::string Sha256(const std::string& bytes)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32] = {};
    const bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
                    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
                    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                   static_cast<ULONG>(bytes.size()), 0) == 0 &&
                    BCryptFinishHash(hash, digest, sizeof(digest), 0) == 0;
    if (hash != nullptr) {
        BCryptDestroyHash(hash);
    }
    if (algorithm != nullptr) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    if (!ok) {
        return "<no hash>";
    }
    std::string text;
    for (unsigned char byte : digest) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}

// The time stamp in the COFF header of an exe.
std::uint32_t LinkTimeStamp(const std::string& exe)
{
    const std::uint32_t header = Little(exe, 0x3C, 4);
    return exe.compare(header, 4, std::string("PE\0\0", 4)) == 0 ? Little(exe, header + 8, 4) : 0xFFFFFFFFu;
}

// The manifest an exe carries (resource 1 of type RT_MANIFEST), as its bytes.
std::string ManifestOf(const std::filesystem::path& exe)
{
    HMODULE module =
        LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        return {};
    }
    std::string manifest;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) { // RT_MANIFEST
        if (HGLOBAL loaded = LoadResource(module, found)) {
            manifest.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return manifest;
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

TEST_F(PackageTest, HoldsOneFolderWithTheProgramThePageTheGuideTheLicenceTheChangesAndTheNotices)
{
    std::set<std::string> expected;
    for (const char* file :
         {"Vantoro.exe", "README.txt", "LICENSE.txt", "CHANGES.txt", "THIRD-PARTY-NOTICES.txt"}) {
        expected.insert(kFolderName + "/" + file);
    }
    const std::filesystem::path sourcePage = WindowsPath(VANTORO_SOURCE_WEBROOT);
    for (const std::string& file : FilesUnder(sourcePage)) {
        expected.insert(kFolderName + "/webroot/" + file);
        EXPECT_TRUE(ReadFile(root / "webroot" / file) == ReadFile(sourcePage / file)) << file << " differs";
    }
    // The page's third-party modules, copied unchanged from their npm packages into js/lib/noble-<package>.
    const std::vector<std::string> libraries = SplitAtCommas(VANTORO_PAGE_LIBRARY_FILES);
    ASSERT_EQ(libraries.size(), 9u);
    for (const std::string& file : libraries) {
        const std::string served =
            "js/lib/noble-" + file.substr(0, file.find('/')) + "/" + file.substr(file.find('/') + 1);
        expected.insert(kFolderName + "/webroot/" + served);
        const std::string copy = ReadFile(root / "webroot" / served);
        EXPECT_GT(copy.size(), 1000u) << served;
        EXPECT_TRUE(copy == ReadFile(std::filesystem::path(WindowsPath(VANTORO_PAGE_LIBRARIES)) / file))
            << served << " differs from the npm package's " << file;
    }
    EXPECT_EQ(FilesUnder(folder.Path()), expected);
}

TEST_F(PackageTest, ExeGuideChangesAndManifestCarryTheProjectVersion)
{
    const std::wstring version(kVersion.begin(), kVersion.end());
    const std::filesystem::path exe = root / "Vantoro.exe";
    EXPECT_EQ(VersionString(exe, L"ProductVersion"), version);
    EXPECT_EQ(VersionString(exe, L"FileVersion"), version);
    EXPECT_EQ(VersionString(exe, L"ProductName"), L"Vantoro");

    // A manifest's version has four numbers; the project's parts left out count as 0.
    std::string four = kVersion;
    while (std::count(four.begin(), four.end(), '.') < 3) {
        four += ".0";
    }
    const std::string manifest = ManifestOf(exe);
    std::smatch identity;
    ASSERT_TRUE(std::regex_search(manifest, identity, std::regex(R"(<assemblyIdentity[^>]*name="Vantoro"[^>]*>)")))
        << manifest;
    EXPECT_NE(identity.str().find(" version=\"" + four + "\""), std::string::npos) << identity.str();

    const std::string guide = ReadFile(root / "README.txt");
    EXPECT_EQ(guide.rfind("Vantoro " + kVersion + " - user's guide\r\n", 0), 0u) << guide.substr(0, 80);
    EXPECT_EQ(guide.find('@'), std::string::npos) << "a placeholder was left unreplaced";

    // The changes of this very version come first.
    const std::string changes = ReadFile(root / "CHANGES.txt");
    const size_t first = changes.find("\r\nVantoro ");
    ASSERT_NE(first, std::string::npos) << changes.substr(0, 200);
    const std::string heading = "\r\nVantoro " + kVersion + "\r\n";
    EXPECT_EQ(changes.compare(first, heading.size(), heading), 0) << changes.substr(first, 40);

    for (const char* text : {"README.txt", "CHANGES.txt", "LICENSE.txt"}) {
        const std::string bytes = ReadFile(root / text);
        EXPECT_EQ(bytes, ToCrLf(bytes)) << text << ": every line ends in CR LF, for Notepad";
    }
}

TEST_F(PackageTest, LicenceIsTheProjectsMitLicenceAndTheExeSaysSo)
{
    const std::string license = ReadFile(root / "LICENSE.txt");
    EXPECT_EQ(license.rfind("MIT License\r\n", 0), 0u) << license.substr(0, 80);
    EXPECT_TRUE(license == ToCrLf(ReadFile(WindowsPath(VANTORO_SOURCE_DIR "/LICENSE")))) << "not the repository's";
    EXPECT_EQ(VersionString(root / "Vantoro.exe", L"LegalCopyright"),
              L"Copyright (C) 2026 Vantoro Project. MIT License.");
}

TEST_F(PackageTest, ChecksumFileBesideTheZipHoldsItsSha256AsSha256sumReadsIt)
{
    const std::string zip = ReadFile(WindowsPath(VANTORO_PACKAGE_PATH));
    const std::string sums = ReadFile(WindowsPath(VANTORO_PACKAGE_PATH ".sha256"));
    // "<hash>  <file name>" and a line feed: `sha256sum -c` in the zip's folder checks it.
    EXPECT_EQ(sums, Sha256(zip) + "  " + kZipName + "\n");
}

TEST_F(PackageTest, ZipListsItsFilesByNameWithTheTimeOfTheLastCommitAndTheExeHasNoTimeStamp)
{
    const std::vector<ZipEntry> entries = ZipEntries(ReadFile(WindowsPath(VANTORO_PACKAGE_PATH)));
    ASSERT_GE(entries.size(), FilesUnder(folder.Path()).size());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; }));

    // The zip's times are local times; it is made in UTC, so they read as the commit's UTC time.
    const std::optional<std::string> epochText =
        RunHostCommand("printf %s ${SOURCE_DATE_EPOCH:-$(git -C '" VANTORO_SOURCE_DIR "' log -1 --format=%ct)}");
    ASSERT_TRUE(epochText.has_value() && !epochText->empty());
    const std::time_t epoch = std::stoll(*epochText);
    std::tm utc{};
    ASSERT_EQ(gmtime_s(&utc, &epoch), 0);
    const auto dosTime = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
    const auto dosDate =
        static_cast<std::uint16_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
    for (const ZipEntry& entry : entries) {
        // A zip made before the last commit has that commit's time: make the package anew.
        EXPECT_EQ(entry.dosDate, dosDate) << entry.name;
        EXPECT_EQ(entry.dosTime, dosTime) << entry.name;
    }

    EXPECT_EQ(LinkTimeStamp(ReadFile(root / "Vantoro.exe")), 0u);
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
    {"noble-ciphers (@noble/ciphers, npm)", "noble-ciphers.txt"},
    {"noble-hashes (@noble/hashes, npm)", "noble-hashes.txt"},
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
    ASSERT_TRUE(std::regex_match(
        *url, parts, std::regex(R"(http://([0-9.]*):([0-9]+)/\?token=([0-9a-f]{32})#k=[A-Za-z0-9_-]{22})")))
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

TEST(PackageUpgrade, UnpackedOverAnOlderFolderReplacesTheProgramAndKeepsTheSettings)
{
    // What an older release left: its files, and the settings file it wrote on closing.
    TempFolder folder;
    const int port = FindFreePort();
    const std::string settings = "[server]\nport = " + std::to_string(port) + "\n";
    folder.Write(L"Vantoro\\Vantoro.exe", "an older Vantoro.exe");
    folder.Write(L"Vantoro\\webroot\\vantoro.js", "an older page");
    const std::filesystem::path settingsFile = folder.Write(L"Vantoro\\vantoro.toml", settings);

    // The user unpacks the new zip into the same place and lets it replace what is there.
    const std::string into = HostPath(folder.Path());
    ASSERT_FALSE(into.empty());
    ASSERT_TRUE(RunHostCommand("cd '" + into + "' && '" VANTORO_CMAKE "' -E tar xf '" VANTORO_PACKAGE_PATH "'"));
    const std::filesystem::path root = folder.Path() / "Vantoro";
    EXPECT_TRUE(ReadFile(root / "Vantoro.exe") == ReadFile(WindowsPath(VANTORO_EXE_PATH)));
    EXPECT_TRUE(ReadFile(root / "webroot" / "vantoro.js") ==
                ReadFile(WindowsPath(VANTORO_SOURCE_WEBROOT "/vantoro.js")));
    EXPECT_EQ(ReadFile(settingsFile), settings);

    // The new program starts with the old settings.
    Program program(root / "Vantoro.exe");
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    BOOL read = FALSE;
    EXPECT_TRUE(
        WaitUntil([&] { return GetDlgItemInt(window, IDC_PORT_EDIT, &read, FALSE) == UINT(port) && read; }));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

} // namespace
