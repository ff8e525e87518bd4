// The Linux release archive as a user gets it: unpacked into a fresh folder, its files checked, and the
// program started from there on the test display until the phone page comes over 127.0.0.1 with the QR
// code's token; an upgrade unpacked over an older folder; the checksum file beside the archive, and the
// fixed order, times and modes that let the same sources make the same archive. The archive is made by
// `cmake --build build-linux --target package` (scripts/test.sh does so before ctest).
#include "tests/linux/test_linux_ui_support.h"

#include "VantoroVersion.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace test_support;

namespace {

const std::string kVersion = VANTORO_VERSION_TEXT;
// Without the version: a new release unpacked over an old one replaces it in place.
const std::string kFolderName = "Vantoro";
const std::string kArchiveName = "Vantoro-" + kVersion + "-linux-x86_64.tar.gz";

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file under root, as relative paths.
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

std::string Sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A port nobody listens on at the moment, from the system.
int FindFreePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (probe >= 0) {
        close(probe);
    }
    return port;
}

// A folder for the test, removed at its end.
struct Folder {
    QTemporaryDir dir;
    [[nodiscard]] std::filesystem::path Path() const { return dir.path().toStdString(); }
};

// Unpacks the archive into a folder with the host's tar, as a user would.
bool Unpack(const std::filesystem::path& into)
{
    return RunCommand(QStringLiteral("tar"), {QStringLiteral("-xzf"), QStringLiteral(VANTORO_PACKAGE_PATH),
                                              QStringLiteral("-C"), QString::fromStdString(into.string())})
        .has_value();
}

struct TarEntry {
    std::string name;
    char type = 0;
    unsigned mode = 0;
    long long mtime = 0;
};

unsigned long long Octal(const std::string& header, size_t at, size_t length)
{
    unsigned long long value = 0;
    for (size_t i = at; i < at + length && header[i] >= '0' && header[i] <= '7'; ++i) {
        value = value * 8 + static_cast<unsigned>(header[i] - '0');
    }
    return value;
}

// The entries of a tar in the order it holds them (GNU long names followed).
std::vector<TarEntry> TarEntries(const std::string& tar)
{
    std::vector<TarEntry> entries;
    std::string longName;
    for (size_t at = 0; at + 512 <= tar.size();) {
        const std::string header = tar.substr(at, 512);
        if (header == std::string(512, '\0')) {
            break;
        }
        const unsigned long long size = Octal(header, 124, 12);
        const char type = header[156];
        const std::string data = tar.substr(at + 512, size);
        at += 512 + (size + 511) / 512 * 512;
        if (type == 'L') {
            longName = data.c_str();
            continue;
        }
        TarEntry entry;
        entry.name = longName.empty() ? std::string(header.c_str(), strnlen(header.c_str(), 100)) : longName;
        longName.clear();
        entry.type = type;
        entry.mode = static_cast<unsigned>(Octal(header, 100, 8));
        entry.mtime = static_cast<long long>(Octal(header, 136, 12));
        entries.push_back(entry);
    }
    return entries;
}

// A copy of the unpacked program, with a session of its own (lock, autostart folder) on the test display.
class Program {
  public:
    explicit Program(const std::filesystem::path& exe)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(environment);
        // Started from elsewhere: it finds its page and its settings beside itself, not in the current folder.
        process.setWorkingDirectory(QDir::tempPath());
        process.start(QString::fromStdString(exe.string()), {});
        started = process.waitForStarted(20000);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    bool Started() const { return started; }

    // The top-left corner of its main window on the screen, once the window is there.
    std::optional<QPoint> WaitForWindow()
    {
        std::optional<QPoint> corner;
        (void)PumpUntil(
            [&] {
                const std::optional<std::string> ids = RunCommand(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(process.processId()), QStringLiteral("--name"), QStringLiteral("^Vantoro$")});
                if (!ids.has_value()) {
                    return false;
                }
                // Qt has windows of its own besides the main one (the tray's, a leader): the main one is
                // the one of the window's size.
                std::istringstream lines(*ids);
                for (std::string id; std::getline(lines, id);) {
                    const std::optional<std::string> shell = RunCommand(
                        QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                    QString::fromStdString(id)});
                    if (!shell.has_value()) {
                        continue;
                    }
                    auto value = [&](const char* name) {
                        std::smatch found;
                        return std::regex_search(*shell, found,
                                                 std::regex(std::string("\\b") + name + "=(-?[0-9]+)"))
                                   ? std::stoi(found[1])
                                   : -1;
                    };
                    if (value("WIDTH") >= 700 && value("HEIGHT") >= 500) {
                        corner = QPoint(value("X"), value("Y"));
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(60));
        return corner;
    }

    // Ends it as the session's end does; its exit code, or -1.
    int End()
    {
        (void)kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process.exitCode();
    }

  private:
    QTemporaryDir runtime;
    QTemporaryDir config;
    QProcess process;
    bool started = false;
};

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(VANTORO_PACKAGE_PATH))
            << VANTORO_PACKAGE_PATH << " is missing: cmake --build build-linux --target package makes it";
        ASSERT_GE(std::filesystem::last_write_time(VANTORO_PACKAGE_PATH),
                  std::filesystem::last_write_time(VANTORO_EXE_PATH))
            << "the archive is older than the program: cmake --build build-linux --target package makes it anew";
        ASSERT_TRUE(Unpack(folder.Path()));
        root = folder.Path() / kFolderName;
    }

    ApplicationFirst application;
    Folder folder;
    std::filesystem::path root;
};

TEST_F(PackageTest, HoldsOneFolderWithTheProgramThePageTheGuideTheLicenceTheChangesAndTheNotices)
{
    std::set<std::string> expected;
    for (const char* file : {"vantoro", "README.txt", "LICENSE.txt", "CHANGES.txt", "THIRD-PARTY-NOTICES.txt",
                             "share/applications/vantoro.desktop"}) {
        expected.insert(kFolderName + "/" + file);
    }
    for (const char* size : {"16x16", "32x32", "64x64", "128x128"}) {
        expected.insert(kFolderName + "/share/icons/hicolor/" + size + "/apps/vantoro.png");
    }
    const std::filesystem::path sourcePage = VANTORO_SOURCE_DIR "/webroot";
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
        EXPECT_TRUE(copy == ReadFile(std::filesystem::path(VANTORO_PAGE_LIBRARIES) / file)) << served << " differs from the npm package's " << file;
    }
    EXPECT_EQ(FilesUnder(folder.Path()), expected);
}

TEST_F(PackageTest, GuideAndChangesCarryTheProjectVersionAndTheTextsHaveLinuxLineEnds)
{
    const std::string guide = ReadFile(root / "README.txt");
    EXPECT_EQ(guide.rfind("Vantoro " + kVersion + " - user's guide\n", 0), 0u) << guide.substr(0, 80);
    EXPECT_EQ(guide.find('@'), std::string::npos) << "a placeholder was left unreplaced";
    EXPECT_NE(guide.find(kArchiveName + ".sha256"), std::string::npos) << "how to check the download";

    // The changes of this very version come first.
    const std::string changes = ReadFile(root / "CHANGES.txt");
    const size_t first = changes.find("\nVantoro ");
    ASSERT_NE(first, std::string::npos) << changes.substr(0, 200);
    const std::string heading = "\nVantoro " + kVersion + "\n";
    EXPECT_EQ(changes.compare(first, heading.size(), heading), 0) << changes.substr(first, 40);

    for (const char* text : {"README.txt", "CHANGES.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"}) {
        EXPECT_EQ(ReadFile(root / text).find('\r'), std::string::npos) << text << ": LF line ends, for Linux";
    }
}

// The Debian package of an installed file, e.g. "libx11-6" for /lib/x86_64-linux-gnu/libX11.so.6.
std::string PackageOf(const std::string& file)
{
    std::optional<std::string> owner =
        RunCommand(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), QString::fromStdString(file)});
    if (!owner.has_value()) {
        // /lib is a link to /usr/lib on Debian 12; dpkg knows the file by one of the two names.
        const std::string other = file.rfind("/usr/", 0) == 0 ? file.substr(4) : "/usr" + file;
        owner = RunCommand(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), QString::fromStdString(other)});
    }
    if (!owner.has_value()) {
        return "<no package owns " + file + ">";
    }
    return owner->substr(0, owner->find_first_of(":,"));
}

TEST_F(PackageTest, GuideNamesThePackageOfEveryLibraryTheProgramLinksAndTheXcbPlugin)
{
    const std::string guide = ReadFile(root / "README.txt");
    const std::optional<std::string> libraries =
        RunCommand(QStringLiteral("ldd"), {QString::fromStdString((root / "vantoro").string())});
    ASSERT_TRUE(libraries.has_value());
    const std::optional<std::string> dynamic = RunCommand(
        QStringLiteral("readelf"), {QStringLiteral("-d"), QString::fromStdString((root / "vantoro").string())});
    ASSERT_TRUE(dynamic.has_value());
    EXPECT_EQ(dynamic->find("RPATH"), std::string::npos) << "no library path of the build tree";
    EXPECT_EQ(dynamic->find("RUNPATH"), std::string::npos) << "no library path of the build tree";

    // Only what the program names itself: the rest comes with these packages.
    std::set<std::string> packages;
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (std::sregex_iterator it(dynamic->begin(), dynamic->end(), needed), end; it != end; ++it) {
        const std::string name = (*it)[1];
        // The dynamic loader (named where thread-local data is reached through __tls_get_addr) is part of
        // the C runtime, and ldd prints it without "=>".
        if (name.rfind("ld-linux", 0) == 0) {
            continue;
        }
        std::smatch where;
        ASSERT_TRUE(std::regex_search(
            *libraries, where,
            std::regex("\\b" + std::regex_replace(name, std::regex(R"([.+])"), R"(\$&)") + R"( => (\S+))")))
            << name << " is not found on this system:\n"
            << *libraries;
        packages.insert(PackageOf(where[1]));
    }
    EXPECT_TRUE(packages.count("libqt6widgets6") == 1) << "the program links Qt 6 Widgets";
    // Every Debian system has the C and C++ runtimes.
    for (const char* everywhere : {"libc6", "libstdc++6", "libgcc-s1"}) {
        packages.erase(everywhere);
    }
    // Qt loads its X11 platform plugin at run time.
    packages.insert(PackageOf("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so"));
    for (const std::string& package : packages) {
        const bool named = guide.find(" " + package + " ") != std::string::npos ||
                           guide.find(" " + package + "\n") != std::string::npos;
        EXPECT_TRUE(named) << package << " is not in the guide's apt command";
    }
}

// The desktop entry is valid and names the icon, whose hicolor sizes are the program's own icon's
// pictures (the frames of resources/vantoro.ico, byte for byte).
TEST_F(PackageTest, DesktopEntryAndIconsAreThoseOfTheProgram)
{
    const std::filesystem::path entry = root / "share/applications/vantoro.desktop";
    const std::string text = ReadFile(entry);
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Vantoro\n", "\nExec=vantoro\n",
                             "\nIcon=vantoro\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    const std::string icon = ReadFile(VANTORO_SOURCE_DIR "/resources/vantoro.ico");
    ASSERT_GE(icon.size(), 6u);
    const auto word = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(icon[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(icon[at + 1])) << 8;
    };
    const auto dword = [&](std::size_t at) { return word(at) | word(at + 2) << 16; };
    const unsigned count = word(4);
    EXPECT_EQ(count, 4u);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        const unsigned size =
            static_cast<unsigned char>(icon[at]) == 0 ? 256 : static_cast<unsigned char>(icon[at]);
        const std::string frame = icon.substr(dword(at + 12), dword(at + 8));
        const std::string sizes = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_TRUE(ReadFile(root / "share/icons/hicolor" / sizes / "apps/vantoro.png") == frame) << sizes;
    }
}

// The window's pictures are built into the released program, each with its copy at twice the size for
// HiDPI screens: every PNG of resources/, byte for byte.
TEST_F(PackageTest, ProgramCarriesEveryPictureAndItsCopyAtTwiceTheSize)
{
    const std::string program = ReadFile(root / "vantoro");
    ASSERT_FALSE(program.empty());
    for (const char* name : {"logo_light", "logo_dark", "buttons_normal", "buttons_hover", "buttons_pressed",
                             "buttons_disabled", "pin"}) {
        for (const char* suffix : {".png", "@2x.png"}) {
            const std::string file = std::string(name) + suffix;
            const std::string picture = ReadFile(std::filesystem::path(VANTORO_SOURCE_DIR "/resources") / file);
            ASSERT_FALSE(picture.empty()) << file;
            EXPECT_NE(program.find(picture), std::string::npos) << file;
        }
    }
}

// The program is a server on the LAN: built as distributions build theirs. Checked in the released,
// stripped binary: a position-independent executable, relocations read-only after they are all
// resolved at start (full RELRO, BIND_NOW), the stack protector and the fortified copies in use.
TEST_F(PackageTest, ProgramIsBuiltWithTheHardeningFlags)
{
    const QString program = QString::fromStdString((root / "vantoro").string());
    const std::optional<std::string> header =
        RunCommand(QStringLiteral("readelf"), {QStringLiteral("-h"), program});
    const std::optional<std::string> segments =
        RunCommand(QStringLiteral("readelf"), {QStringLiteral("-lW"), program});
    const std::optional<std::string> dynamic =
        RunCommand(QStringLiteral("readelf"), {QStringLiteral("-dW"), program});
    const std::optional<std::string> symbols =
        RunCommand(QStringLiteral("readelf"), {QStringLiteral("--dyn-syms"), QStringLiteral("-W"), program});
    ASSERT_TRUE(header && segments && dynamic && symbols);
    EXPECT_NE(header->find("DYN (Position-Independent Executable file)"), std::string::npos) << "PIE";
    EXPECT_NE(segments->find("GNU_RELRO"), std::string::npos) << "RELRO";
    EXPECT_TRUE(std::regex_search(*dynamic, std::regex(R"(\(FLAGS\)\s+BIND_NOW)"))) << *dynamic;
    EXPECT_TRUE(std::regex_search(*dynamic, std::regex(R"(\(FLAGS_1\)\s+Flags: NOW PIE)"))) << *dynamic;
    EXPECT_NE(symbols->find("__stack_chk_fail"), std::string::npos) << "stack protector";
    // __memcpy_chk, __snprintf_chk and the like (not __stack_chk_fail, whose _chk is not at the end).
    EXPECT_TRUE(std::regex_search(*symbols, std::regex(R"(\b__\w+_chk\b)"))) << "fortified calls";
}

TEST_F(PackageTest, LicenceIsTheProjectsMitLicence)
{
    const std::string license = ReadFile(root / "LICENSE.txt");
    EXPECT_EQ(license.rfind("MIT License\n", 0), 0u) << license.substr(0, 80);
    EXPECT_TRUE(license == ReadFile(VANTORO_SOURCE_DIR "/LICENSE")) << "not the repository's";
}

TEST_F(PackageTest, ChecksumFileBesideTheArchiveHoldsItsSha256AsSha256sumReadsIt)
{
    const std::string archive = ReadFile(VANTORO_PACKAGE_PATH);
    const std::string sums = ReadFile(VANTORO_PACKAGE_PATH ".sha256");
    EXPECT_EQ(sums, Sha256(archive) + "  " + kArchiveName + "\n");
}

TEST_F(PackageTest, ArchiveListsItsFilesByNameWithTheTimeOfTheLastCommitAndNoPathOfTheBuild)
{
    const std::string archive = ReadFile(VANTORO_PACKAGE_PATH);
    ASSERT_GT(archive.size(), 10u);
    // gzip's own header: no time in it (bytes 4 to 7).
    EXPECT_EQ(archive.substr(4, 4), std::string(4, '\0'));

    const std::optional<std::string> tar =
        RunCommand(QStringLiteral("gzip"), {QStringLiteral("-dc"), QStringLiteral(VANTORO_PACKAGE_PATH)});
    ASSERT_TRUE(tar.has_value());
    const std::vector<TarEntry> entries = TarEntries(*tar);
    ASSERT_EQ(entries.size(), FilesUnder(folder.Path()).size());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const TarEntry& a, const TarEntry& b) { return a.name < b.name; }));

    const std::optional<std::string> epochText = RunCommand(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("printf %s ${SOURCE_DATE_EPOCH:-$(git -C '" VANTORO_SOURCE_DIR
                                              "' log -1 --format=%ct)}")});
    ASSERT_TRUE(epochText.has_value() && !epochText->empty());
    for (const TarEntry& entry : entries) {
        // An archive made before the last commit has that commit's time: make the package anew.
        EXPECT_EQ(entry.mtime, std::stoll(*epochText)) << entry.name;
        EXPECT_EQ(entry.type, '0') << entry.name << ": a plain file";
        EXPECT_EQ(entry.mode & 0777, entry.name == kFolderName + "/vantoro" ? 0755u : 0644u) << entry.name;
    }

    // Built in another folder, the program has the same bytes: nothing of this one is in it.
    const std::string program = ReadFile(root / "vantoro");
    EXPECT_EQ(program.find(VANTORO_BUILD_DIR), std::string::npos);
    EXPECT_EQ(program.find(".symtab"), std::string::npos) << "stripped";
}

struct NoticeCase {
    const char* title;   // the section heading in the notices file
    const char* license; // the licence text the build took, in <build>/linux-licenses
};

const NoticeCase kNotices[] = {
    {"cpp-httplib", "cpp-httplib.txt"},
    {"toml++", "tomlplusplus.txt"},
    {"QR Code generator library (qrcodegen)", "qrcodegen.txt"},
    {"Qt 6 (Qt Base: Core, Gui, Widgets, Network and the xcb platform plugin)", "qt6.txt"},
    {"GNU General Public License, version 3 (the licence that Qt's LGPL version 3 builds on)", "gpl-3.txt"},
    {"libX11 (Xlib)", "libx11.txt"},
    {"libXtst (XTest)", "libxtst.txt"},
    {"libxcb", "libxcb.txt"},
    {"libxkbcommon", "libxkbcommon.txt"},
    {"OpenSSL libcrypto", "libcrypto.txt"},
    {"noble-ciphers (@noble/ciphers, npm)", "noble-ciphers.txt"},
    {"noble-hashes (@noble/hashes, npm)", "noble-hashes.txt"},
};

TEST_F(PackageTest, NoticesHoldTheLicenceTextOfEverythingLinkedAndSayQtComesFromTheSystem)
{
    const std::string notices = ReadFile(root / "THIRD-PARTY-NOTICES.txt");
    EXPECT_EQ(notices.rfind("Vantoro " + kVersion + " - third-party notices\n", 0), 0u);
    for (const NoticeCase& row : kNotices) {
        const std::string license = ReadFile(std::filesystem::path(VANTORO_LICENSES) / row.license);
        ASSERT_GT(license.size(), 500u) << row.license;
        EXPECT_NE(notices.find("\n" + std::string(row.title) + "\nLicence text from "), std::string::npos)
            << row.title;
        EXPECT_NE(notices.find(license), std::string::npos) << row.title << ": text not found unchanged";
    }
    EXPECT_NE(notices.find("It uses the following libraries of the system, linked dynamically."),
              std::string::npos);
    EXPECT_NE(notices.find("GNU Lesser General Public License, version 3"), std::string::npos);
    EXPECT_EQ(notices.find("MinGW"), std::string::npos) << "nothing of the Windows build";
}

TEST_F(PackageTest, UnpackedProgramServesThePageOfItsQrCodeOverLoopbackAndKeepsItsSettingsBesideItself)
{
    // Another program may hold the default port on a shared machine; the user would pick another too.
    const int port = FindFreePort();
    WriteFile(root / "vantoro.toml", "[server]\nport = " + std::to_string(port) + "\n");

    Program program(root / "vantoro");
    ASSERT_TRUE(program.Started());
    const std::optional<QPoint> corner = program.WaitForWindow();
    ASSERT_TRUE(corner.has_value());
    ClickAt(corner->x() + 32 + 49, corner->y() + 238 + 22); // START

    // Scan the code as the phone would: from the screen.
    std::optional<std::string> url;
    ASSERT_TRUE(PumpUntil(
        [&] {
            url = DecodeQr(CaptureScreenArea(QRect(corner->x() + 526, corner->y() + 96, 238, 200)));
            return url.has_value();
        },
        std::chrono::seconds(60)));
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        *url, parts, std::regex(R"(http://([0-9.]*):([0-9]+)/\?token=([0-9a-f]{32})#k=[A-Za-z0-9_-]{22})")))
        << *url;
    EXPECT_EQ(parts[2].str(), std::to_string(port));
    const std::string token = parts[3].str();

    // The host part is the PC's LAN address; the same server answers on 127.0.0.1.
    httplib::Client client("127.0.0.1", port);
    const httplib::Result page = client.Get("/?token=" + token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->body == ReadFile(root / "webroot" / "vantoro.html")) << "not the unpacked page";
    const httplib::Result script = client.Get("/vantoro.js?token=" + token);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_TRUE(script->body == ReadFile(root / "webroot" / "vantoro.js")) << "not the unpacked script";
    const httplib::Result refused = client.Get("/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403); // and nothing without the token

    EXPECT_EQ(program.End(), 0);
    // The settings land beside the unpacked program.
    EXPECT_NE(ReadFile(root / "vantoro.toml").find("port = " + std::to_string(port) + "\n"), std::string::npos);
}

TEST(PackageUpgrade, UnpackedOverAnOlderFolderReplacesTheProgramAndKeepsTheSettings)
{
    ApplicationFirst application;
    // What an older release left: its files, and the settings file it wrote on closing.
    Folder folder;
    const std::filesystem::path root = folder.Path() / "Vantoro";
    const int port = FindFreePort();
    const std::string settings = "[server]\nport = " + std::to_string(port) + "\n";
    WriteFile(root / "vantoro", "an older vantoro");
    WriteFile(root / "webroot" / "vantoro.js", "an older page");
    WriteFile(root / "vantoro.toml", settings);

    // The user unpacks the new archive into the same place, over what is there.
    ASSERT_TRUE(Unpack(folder.Path()));
    EXPECT_EQ(ReadFile(root / "vantoro")
                  .rfind("\x7f"
                         "ELF",
                         0),
              0u)
        << "the program was not replaced";
    EXPECT_TRUE(ReadFile(root / "webroot" / "vantoro.js") == ReadFile(VANTORO_SOURCE_DIR "/webroot/vantoro.js"));
    EXPECT_EQ(ReadFile(root / "vantoro.toml"), settings);

    // The new program starts with the old settings, and writes them back when it ends.
    Program program(root / "vantoro");
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForWindow().has_value());
    EXPECT_EQ(program.End(), 0);
    EXPECT_NE(ReadFile(root / "vantoro.toml").find("port = " + std::to_string(port) + "\n"), std::string::npos);
}

} // namespace
