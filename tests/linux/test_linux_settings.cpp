// Run at startup as an XDG autostart entry in a temporary XDG_CONFIG_HOME, the Exec quoting read back
// by GLib's own launcher, the executable's path and folder, and the version.
#include "settings/RunAtStartup.h"

#include "VantoroVersion.h"
#include "settings/linux/DesktopEntry.h"
#include "settings/linux/ExecutablePath.h"
#include "settings/linux/MenuEntry.h"
#include "settings/linux/SettingsWritable.h"
#include "tests/linux/test_linux_input_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

using namespace test_support;

namespace {

// ---------------------------------------------------------------------------------------------------
// Child modes: the test exe copied elsewhere, or started by a desktop launcher, reports what it sees.

constexpr char kReportVariable[] = "VANTORO_TEST_REPORT";

// Writes the executable's path and folder, and the number of arguments it was started with.
int ReportWhereIAm()
{
    // The kernel ends each argument in this file with a NUL byte, the program's own name included,
    // so the number of NULs is the number of arguments: a start with nothing added gives 1.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    const std::string arguments((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
    const auto count = std::count(arguments.begin(), arguments.end(), '\0');
    // Three lines in the order ReadReport reads them back: path, folder, count. The launch tests
    // wait for the line feed at the end, so it must stay. Whoever starts this mode has to set the
    // variable in the child's environment.
    WriteFile(std::getenv(kReportVariable), ExecutablePath().native() + "\n" + ExecutableFolder().native() + "\n" +
                                                std::to_string(count) + "\n");
    return 0;
}

// Writes this copy's autostart entry and says whether it is found as this copy's.
int WriteOwnEntry()
{
    // The exit code is the whole answer to the parent test: 0 only when the entry was written and
    // then read back as this copy's, 1 otherwise.
    const bool written = SetRunAtStartup(true);
    return written && FindRunAtStartupEntry() == RunAtStartupEntry::ThisCopy ? 0 : 1;
}

// A new release unpacked over the running one: the running file is deleted and another takes its place.
int ReplaceMyselfThenReport()
{
    const std::filesystem::path self = OwnExecutable();
    // Linux refuses writes into an executable that is running but lets its name be unlinked; the
    // process goes on from the old inode. So the name must go first, and the write below then
    // makes a new file. Exit code 2 tells a failed unlink from a failure later on.
    if (unlink(self.c_str()) != 0) {
        return 2;
    }
    WriteFile(self, "the new release");
    return ReportWhereIAm();
}

// This initializer runs before main, so a copy of this exe started with kChildModeVariable naming
// one of these modes acts as that child and not as a test run. The constant exists only to have
// the call made. The strings and tables further down are not initialized yet at this point, so a
// mode's function must not use them.
[[maybe_unused]] const bool kChildMode = RunChildModeIfAsked({
    {"report", ReportWhereIAm},
    {"write-entry", WriteOwnEntry},
    {"replace-then-report", ReplaceMyselfThenReport},
});

std::string OwnPath()
{
    return ExecutablePath().native();
}

// Lets a stored entry carry this exe's file name in a different folder, which tells a comparison
// of names from a comparison of whole paths.
std::string OwnName()
{
    return ExecutablePath().filename().native();
}

// What SetRunAtStartup writes for this test exe, whose path has nothing to escape.
std::string Quoted(char quote, const std::string& text)
{
    // Appended rather than "\"" + text: GCC 12 warns wrongly (-Wrestrict) about the latter.
    std::string quoted(1, quote);
    quoted += text;
    quoted += quote;
    return quoted;
}

// The expected Exec value for most tests here. It holds only while the test exe's path needs
// neither an escape nor the /usr/bin/env prefix that kExecCases shows for quotes and percent
// signs.
std::string OwnExec()
{
    return Quoted('"', OwnPath());
}

unsigned int Permissions(const std::filesystem::path& path)
{
    struct stat status {};
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. A path
    // that cannot be examined gives 0, so a missing file shows up as a failed comparison.
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

std::vector<std::string> FolderListing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().native());
    }
    // A directory iterator gives names in no fixed order, so they are sorted to be comparable with
    // a literal list. Names that start with a dot are included, which is what makes a leftover
    // temporary file visible.
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------------------------------
// The autostart entry

class RunAtStartup : public ::testing::Test {
  protected:
    // Only a name: the fixture does not create this folder, so a test that needs it to be missing
    // at first can rely on that.
    std::filesystem::path ConfigHome() const { return folder.Path() / "config"; }
    std::filesystem::path EntryFile() const { return ConfigHome() / "autostart" / "vantoro.desktop"; }
    // Puts a text in place as if some other program or an earlier release had written it, without
    // going through SetRunAtStartup.
    void StoreEntry(const std::string& text) const
    {
        std::filesystem::create_directories(EntryFile().parent_path());
        WriteFile(EntryFile(), text);
    }

    // Must stay declared before configHome, whose initializer calls ConfigHome() and so reads this
    // member. Destruction runs the other way round: the environment variable's guard goes first,
    // the folder after it.
    TemporaryFolder folder;
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", ConfigHome().c_str()};
};

// The lines of a fresh entry up to its Exec line. Tests append the Exec line and Terminal=false,
// so a change to the text that SetRunAtStartup writes has to be made here too.
const std::string kNewEntryStart = "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Vantoro\n"
                                   "Comment=Lets a phone type into this PC\n";

TEST_F(RunAtStartup, SetWritesAnEntryThatNamesThisExecutableQuoted)
{
    ASSERT_TRUE(SetRunAtStartup(true));
    EXPECT_EQ(ReadFile(EntryFile()), kNewEntryStart + "Exec=" + OwnExec() + "\nTerminal=false\n");
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::ThisCopy);
    EXPECT_EQ(Permissions(EntryFile()), 0644u);
    // Folders that did not exist are the user's alone; no temporary file is left beside the entry.
    EXPECT_EQ(Permissions(ConfigHome()), 0700u);
    EXPECT_EQ(Permissions(EntryFile().parent_path()), 0700u);
    EXPECT_EQ(FolderListing(EntryFile().parent_path()), std::vector<std::string>{"vantoro.desktop"});
}

TEST_F(RunAtStartup, SetAgainLeavesTheFileAlone)
{
    ASSERT_TRUE(SetRunAtStartup(true));
    struct stat before {};
    ASSERT_EQ(stat(EntryFile().c_str(), &before), 0);
    // In a rename the old and the new file exist at the same moment, so a rewrite could not end up
    // with the old inode number by chance.
    ASSERT_TRUE(SetRunAtStartup(true));
    struct stat after {};
    ASSERT_EQ(stat(EntryFile().c_str(), &after), 0);
    // A rewrite renames a new file over the entry: another inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(RunAtStartup, DeleteTwiceIsNotAnError)
{
    ASSERT_TRUE(SetRunAtStartup(true));
    EXPECT_TRUE(SetRunAtStartup(false));
    EXPECT_FALSE(std::filesystem::exists(EntryFile()));
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::None);
    // Nothing is left to delete by now; the call still succeeds because the wanted state, no
    // entry, is already there.
    EXPECT_TRUE(SetRunAtStartup(false));
}

TEST_F(RunAtStartup, AbsentEntryIsNone)
{
    // Here the whole configuration folder is missing, not just the entry, and that too reads as
    // None and not as an error.
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::None);
}

TEST_F(RunAtStartup, RemovingDeletesTheEntryWhateverItStarts)
{
    // Unticking the box in any copy turns startup off; the file's name is Vantoro's.
    for (const std::string& exec : {std::string("\"/opt/old/vantoro\""), std::string("/usr/bin/helper")}) {
        StoreEntry("[Desktop Entry]\nType=Application\nName=X\nExec=" + exec + "\n");
        // The second round matters most: an entry that starts /usr/bin/helper counts as None for
        // FindRunAtStartupEntry, yet turning startup off deletes it all the same. Removal goes by
        // the file's name, not by its Exec line.
        EXPECT_TRUE(SetRunAtStartup(false)) << exec;
        EXPECT_FALSE(std::filesystem::exists(EntryFile())) << exec;
    }
}

TEST_F(RunAtStartup, SettingKeepsWhatTheUserAddedToAVantoroEntry)
{
    StoreEntry("# written by the session's startup settings\n"
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Vantoro\n"
               "Name[de]=Vantoro (Telefon)\n"
               "Exec=/opt/old/vantoro --minimized\n"
               "TryExec=/opt/old/vantoro\n"
               "X-GNOME-Autostart-enabled=false\n"
               "X-GNOME-Autostart-Delay=10\n"
               "Hidden=true\n"
               "\n"
               "[Desktop Action Stop]\n"
               "Exec=/opt/old/vantoro --stop\n");
    // Exec names another Vantoro, which alone would give OtherCopy. Hidden=true and
    // X-GNOME-Autostart-enabled=false switch the entry off, and an entry that is switched off
    // counts as None.
    ASSERT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::None);
    ASSERT_TRUE(SetRunAtStartup(true));
    // Exec is rewritten in its place, without the old argument. TryExec, Hidden and
    // X-GNOME-Autostart-enabled are gone, since each could keep the session from starting the
    // entry: the first names the old copy, the other two switch it off. The comment, the
    // translated name, the delay and the other group with its own Exec stay, and no Terminal or
    // Comment line is added.
    EXPECT_EQ(ReadFile(EntryFile()), "# written by the session's startup settings\n"
                                     "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Vantoro\n"
                                     "Name[de]=Vantoro (Telefon)\n"
                                     "Exec=" +
                                         OwnExec() +
                                         "\n"
                                         "X-GNOME-Autostart-Delay=10\n"
                                         "\n"
                                         "[Desktop Action Stop]\n"
                                         "Exec=/opt/old/vantoro --stop\n");
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::ThisCopy);
}

TEST_F(RunAtStartup, SettingReplacesTheEntryOfAnotherProgramWhole)
{
    StoreEntry("[Desktop Entry]\nType=Application\nName=Helper\nIcon=helper\nExec=/usr/bin/helper\n");
    ASSERT_TRUE(SetRunAtStartup(true));
    // The same text as for a first write: Icon=helper and the old name must not survive, or the
    // entry would start Vantoro under the other program's name and picture.
    EXPECT_EQ(ReadFile(EntryFile()), kNewEntryStart + "Exec=" + OwnExec() + "\nTerminal=false\n");
}

TEST_F(RunAtStartup, AFileWhereTheFolderShouldBeFailsCleanly)
{
    std::filesystem::create_directories(ConfigHome());
    // A regular file takes the folder's name, so the folder for the entry cannot be made. The call
    // has to return false and leave no partial file beside it, as the listing at the end shows.
    WriteFile(ConfigHome() / "autostart", "not a folder");
    EXPECT_FALSE(SetRunAtStartup(true));
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::None);
    EXPECT_EQ(FolderListing(ConfigHome()), std::vector<std::string>{"autostart"});
}

struct StoredCase {
    const char* name;
    // A function and not a string, so that OwnExec() is worked out when the test runs and not
    // while the table is being initialized.
    std::function<std::string()> text;
    RunAtStartupEntry entry;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter, so a failure shows the row's name and not the bytes of the struct.
void PrintTo(const StoredCase& row, std::ostream* out)
{
    *out << row.name;
}

// The value goes in exactly as it would stand in the file. Callers therefore write both layers of
// escapes themselves, as the rows with raw strings do.
std::string EntryWithExec(const std::string& exec)
{
    return "[Desktop Entry]\nType=Application\nName=Vantoro\nExec=" + exec + "\n";
}

// RunAtStartup is already a Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base and make the class ambiguous.
class RunAtStartupStored : public RunAtStartup, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(RunAtStartupStored, TellsThisCopyFromOtherCopiesAndOtherPrograms)
{
    StoreEntry(GetParam().text());
    EXPECT_EQ(FindRunAtStartupEntry(), GetParam().entry);
}

using enum RunAtStartupEntry;

// ThisCopy takes an entry that is switched on and whose Exec value is the very text
// SetRunAtStartup writes. OtherCopy takes one whose program has Vantoro's file name, in small
// letters or capitalized, or this exe's. The rest is None. The whole file name counts, so
// /opt/notvantoro and /opt/vantoro.bak do not match, and neither does /opt/vantoro/helper, where
// only the folder does.
const StoredCase kStoredCases[] = {
    // Exactly what SetRunAtStartup writes, with what the Desktop Entry format allows around it.
    {"ExactQuotedPath", [] { return EntryWithExec(OwnExec()); }, ThisCopy},
    {"SpacesAroundEquals", [] { return "[Desktop Entry]\nType = Application\nExec = " + OwnExec() + "\n"; },
     ThisCopy},
    {"NoFinalLineFeed", [] { return "[Desktop Entry]\nType=Application\nExec=" + OwnExec(); }, ThisCopy},
    {"AmongOtherKeysAndGroups",
     [] {
         // The two literals join to "[Desktop Entry]". The Exec of the later group names another
         // program and must not be taken for the entry's own.
         return "# comment\n[Desktop "
                "Entry]\nName[fr]=Vantoro\nX-GNOME-Autostart-Delay=3\nType=Application\nExec=" +
                OwnExec() + "\n\n[Desktop Action New]\nExec=/usr/bin/helper\n";
     },
     ThisCopy},
    {"SwitchedOnExplicitly",
     [] { return EntryWithExec(OwnExec()) + "Hidden=false\nX-GNOME-Autostart-enabled=true\n"; }, ThisCopy},
    // This executable written another way: it starts this copy, but not as this copy writes it.
    {"NoQuotes", [] { return EntryWithExec(OwnPath()); }, OtherCopy},
    {"SingleQuotes", [] { return EntryWithExec(Quoted('\'', OwnPath())); }, OtherCopy},
    {"WithArgument", [] { return EntryWithExec(OwnExec() + " --minimized"); }, OtherCopy},
    {"WithFieldCode", [] { return EntryWithExec(OwnExec() + " %U"); }, OtherCopy},
    // A Vantoro elsewhere: a moved copy, an older release, one found through PATH.
    {"OtherFolder", [] { return EntryWithExec("\"/opt/vantoro/vantoro\""); }, OtherCopy},
    {"OtherFolderCapitalName", [] { return EntryWithExec("/opt/Vantoro/Vantoro"); }, OtherCopy},
    {"OtherFolderThisCopysName", [] { return EntryWithExec("/home/user/apps/" + OwnName()); }, OtherCopy},
    {"OtherFolderWithSpaces", [] { return EntryWithExec(R"("/home/user/my apps/vantoro")"); }, OtherCopy},
    {"OtherFolderEscaped", [] { return EntryWithExec(R"("/home/user/a\\$b \\"c\\"/vantoro")"); }, OtherCopy},
    {"OtherFolderEscapedByHand", [] { return EntryWithExec(R"("/home/user/\"c\"/vantoro")"); }, OtherCopy},
    {"ThroughPath", [] { return EntryWithExec("vantoro"); }, OtherCopy},
    // Entries the session would not start.
    {"Hidden", [] { return EntryWithExec(OwnExec()) + "Hidden=true\n"; }, None},
    {"SwitchedOffInTheSession", [] { return EntryWithExec(OwnExec()) + "X-GNOME-Autostart-enabled=false\n"; },
     None},
    {"NotAnApplication", [] { return "[Desktop Entry]\nType=Link\nExec=" + OwnExec() + "\n"; }, None},
    {"NoType", [] { return "[Desktop Entry]\nExec=" + OwnExec() + "\n"; }, None},
    {"ExecOnlyInAnotherGroup",
     [] { return "[Desktop Entry]\nType=Application\n[Desktop Action New]\nExec=" + OwnExec() + "\n"; }, None},
    {"LocalizedKeyOnly", [] { return "[Desktop Entry]\nType=Application\nExec[de]=" + OwnExec() + "\n"; }, None},
    // Not a Vantoro at all.
    {"OtherProgram", [] { return EntryWithExec("\"/usr/bin/helper\""); }, None},
    {"ThroughAShell", [] { return EntryWithExec(R"(sh -c "/opt/vantoro/vantoro")"); }, None},
    {"FolderNamedLikeTheProgram", [] { return EntryWithExec("/opt/vantoro/helper"); }, None},
    {"LongerFileName", [] { return EntryWithExec("/opt/notvantoro"); }, None},
    {"BackupOfTheProgram", [] { return EntryWithExec("/opt/vantoro.bak"); }, None},
    {"UnclosedQuote", [] { return EntryWithExec("\"/opt/vantoro/vantoro"); }, None},
    {"EmptyExec", [] { return EntryWithExec(""); }, None},
    {"QuotesOnly", [] { return EntryWithExec("\"\""); }, None},
    {"EmptyFile", [] { return std::string(); }, None},
    {"NotText",
     [] {
         // The length is passed because the text contains NUL bytes, at the first of which a plain
         // C string would end. The literal is split after \x7F because the E that follows is a
         // hexadecimal digit and would be read as part of the escape.
         return std::string("\x7F"
                            "ELF\x02\x01\x01\0\0\0",
                            10);
     },
     None},
};

// The row's name becomes part of the test's name, so names in a table must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, RunAtStartupStored, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

struct ConfigHomeCase {
    const char* name;
    const char* xdgConfigHome;  // nullptr: unset
    const char* entryUnderHome; // where the entry must be, under HOME
};

class RunAtStartupConfigHome : public ::testing::TestWithParam<ConfigHomeCase> {};

TEST_P(RunAtStartupConfigHome, FollowsTheBaseDirectoryRules)
{
    TemporaryFolder home;
    // HOME points to the temporary folder, so the rows that fall back to .config write there and
    // not into the real user's configuration.
    const ScopedEnvironment homeVariable("HOME", home.Path().c_str());
    const char* value = GetParam().xdgConfigHome;
    // Only a value that starts with a slash is moved below the temporary home: "/elsewhere/config"
    // becomes that folder's path followed by "/elsewhere/config". The others give an empty string
    // here, and the next line then passes the row's own value on: unset, empty or relative.
    const std::string underHome = value != nullptr && value[0] == '/' ? home.Path().native() + value : "";
    const ScopedEnvironment config("XDG_CONFIG_HOME", underHome.empty() ? value : underHome.c_str());
    ASSERT_TRUE(SetRunAtStartup(true));
    EXPECT_TRUE(std::filesystem::exists(home.Path() / GetParam().entryUnderHome));
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::ThisCopy);
    ASSERT_TRUE(SetRunAtStartup(false));
    EXPECT_FALSE(std::filesystem::exists(home.Path() / GetParam().entryUnderHome));
}

// An absolute XDG_CONFIG_HOME is taken as it is (relative to HOME only to keep the test in its folder).
const ConfigHomeCase kConfigHomeCases[] = {
    {"Set", "/elsewhere/config", "elsewhere/config/autostart/vantoro.desktop"},
    {"Unset", nullptr, ".config/autostart/vantoro.desktop"},
    {"Empty", "", ".config/autostart/vantoro.desktop"},
    {"RelativeIsIgnored", "relative/config", ".config/autostart/vantoro.desktop"},
};

INSTANTIATE_TEST_SUITE_P(Environment, RunAtStartupConfigHome, ::testing::ValuesIn(kConfigHomeCases),
                         [](const ::testing::TestParamInfo<ConfigHomeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------
// The Exec value of a path, and the program of an Exec value

struct ExecCase {
    const char* name;
    std::string path;
    // Empty when the path cannot be written as an Exec value at all.
    std::optional<std::string> exec; // as written in the file
};

void PrintTo(const ExecCase& row, std::ostream* out)
{
    *out << row.name;
}

class DesktopExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExec, QuotesAndEscapesAPathAndReadsItBack)
{
    EXPECT_EQ(DesktopExecValue(GetParam().path), GetParam().exec);
    if (GetParam().exec) {
        // The way back must give the bare path also for the rows that begin with /usr/bin/env, so
        // DesktopExecProgram has to look past that prefix. Rows without a value have nothing to
        // read back.
        EXPECT_EQ(DesktopExecProgram(*GetParam().exec), GetParam().path);
    }
}

// Two layers of escapes apply. Inside the quotes a backslash goes before a double quote, $, ` and
// a backslash; the file's string syntax then doubles each backslash. So $ becomes \$ and then \\$,
// and one backslash becomes two and then four. A percent sign is doubled once. Paths with a quote
// of either kind or a percent sign also get /usr/bin/env in front. A line feed and a tab are
// written as \n and \t; another control character, invalid UTF-8 or an empty path gives no value.
const ExecCase kExecCases[] = {
    {"Plain", "/opt/vantoro/vantoro", R"("/opt/vantoro/vantoro")"},
    {"Spaces", "/home/user/my apps/vantoro", R"("/home/user/my apps/vantoro")"},
    {"DoubleQuote", R"(/home/user/a"b/vantoro)", R"(/usr/bin/env "/home/user/a\\"b/vantoro")"},
    {"Dollar", "/home/user/$HOME/vantoro", R"("/home/user/\\$HOME/vantoro")"},
    {"Backtick", "/home/user/`id`/vantoro", R"("/home/user/\\`id\\`/vantoro")"},
    {"Backslash", R"(/home/user/a\b/vantoro)", R"("/home/user/a\\\\b/vantoro")"},
    {"Percent", "/home/user/100%u/vantoro", R"(/usr/bin/env "/home/user/100%%u/vantoro")"},
    {"PercentAndBackslash", R"(/home/user/50%\%/vantoro)", R"(/usr/bin/env "/home/user/50%%\\\\%%/vantoro")"},
    {"SingleQuote", "/home/user/it's/vantoro", R"(/usr/bin/env "/home/user/it's/vantoro")"},
    {"ShellCharacters", "/home/user/a;b|c&d<e>f*?#()~/vantoro", R"("/home/user/a;b|c&d<e>f*?#()~/vantoro")"},
    {"LineBreakAndTab", "/home/user/a\nb\tc/vantoro", R"("/home/user/a\nb\tc/vantoro")"},
    {"NotAscii", "/home/usér/ヴァントロ/vantoro", R"("/home/usér/ヴァントロ/vantoro")"},
    {"NotUtf8", "/home/user/\xFF/vantoro", std::nullopt},
    {"OtherControlCharacter", "/home/user/\x01/vantoro", std::nullopt},
    {"Empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Paths, DesktopExec, ::testing::ValuesIn(kExecCases),
                         [](const ::testing::TestParamInfo<ExecCase>& info) { return info.param.name; });

TEST(DesktopExec, SystemdCanStartEveryPathButThoseWithABackslashDollarOrBacktick)
{
    // Quotes and percent signs belong to the paths that can be started, although DesktopExecValue
    // has to put /usr/bin/env before them.
    for (const char* path :
         {"/opt/vantoro/vantoro", "/home/user/my apps/vantoro", "/home/user/100%u/vantoro",
          "/home/user/a\"b'c/vantoro", "/home/usér/ヴァントロ/vantoro", "/a;b|c&d<e>f*?#()~/x"}) {
        EXPECT_TRUE(SystemdCanStart(path)) << path;
    }
    // One such character anywhere is enough, as the last row shows, which is a single backslash
    // and nothing else.
    for (const char* path : {"/home/user/a\\b/vantoro", "/home/user/$HOME/vantoro", "/home/user/`id`/vantoro",
                             "/home/user/${HOME}/vantoro", "\\"}) {
        EXPECT_FALSE(SystemdCanStart(path)) << path;
    }
}

struct ProgramCase {
    const char* name;
    const char* exec;
    // The first word of exec with its quotes and escapes resolved, or nothing when there is no
    // complete word that names a program.
    std::optional<std::string> program;
};

void PrintTo(const ProgramCase& row, std::ostream* out)
{
    *out << row.name;
}

class DesktopExecProgramOf : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(DesktopExecProgramOf, EntriesWrittenByHand)
{
    EXPECT_EQ(DesktopExecProgram(GetParam().exec), GetParam().program);
}

const ProgramCase kProgramCases[] = {
    {"Unquoted", "/usr/bin/vantoro --minimized", "/usr/bin/vantoro"},
    {"LeadingSpaces", "   /usr/bin/vantoro", "/usr/bin/vantoro"},
    {"QuotedWithArguments", R"("/opt/my apps/vantoro" --a "b c")", "/opt/my apps/vantoro"},
    {"QuotedPartOfAWord", R"(/opt/"my apps"/vantoro)", "/opt/my apps/vantoro"},
    {"SingleQuoted", "'/opt/my apps/vantoro' %U", "/opt/my apps/vantoro"},
    {"EscapedSpaceOutsideQuotes", R"(/opt/my\\ apps/vantoro)", "/opt/my apps/vantoro"},
    {"SpaceEscapeOfTheString", R"("/opt/my\sapps/vantoro")", "/opt/my apps/vantoro"},
    {"FieldCodeOnly", "%U", std::nullopt},
    {"Blank", "   ", std::nullopt},
    {"UnclosedDoubleQuote", R"("/opt/vantoro)", std::nullopt},
    {"UnclosedSingleQuote", "'/opt/vantoro", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Values, DesktopExecProgramOf, ::testing::ValuesIn(kProgramCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------
// A copy of the test exe in a folder whose name needs every escape, started by GLib's launcher (what
// GNOME, Xfce, Cinnamon and MATE start autostart entries with) from the entry the copy wrote.

struct Report {
    std::string path;
    std::string folder;
    std::string arguments;
};

// A line that is missing leaves its field empty, so a short report fails the comparison in the
// test. Paths are read line by line, so the folder names used with it must not contain a line
// feed.
Report ReadReport(const std::filesystem::path& file)
{
    std::istringstream in(ReadFile(file));
    Report report;
    std::getline(in, report.path);
    std::getline(in, report.folder);
    std::getline(in, report.arguments);
    return report;
}

// A copy of the test exe named vantoro in folder (made with its parents).
std::filesystem::path CopyOfThisExe(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "vantoro";
    // The copy keeps the file's permissions and so can be run. copy_file throws if the target
    // exists, so each test needs a fresh folder.
    std::filesystem::copy_file(OwnExecutable(), copy);
    return copy;
}

TEST(RunAtStartupLaunch, GlibStartsTheCopyThatWroteTheEntry)
{
    TemporaryFolder root;
    // One folder name, not several levels: it contains no slash. It includes the backslash, $ and
    // ` that SystemdCanStart rejects, because only GLib's launcher is asked here.
    const std::filesystem::path folder = root.Path() / "a b \"c\" 'd' $HOME `id` \\e 100%u %% ;&|<>*?#()~ é";
    const std::filesystem::path copy = CopyOfThisExe(folder);
    const std::string configHome = "XDG_CONFIG_HOME=" + (root.Path() / "config").native();

    // The copy writes the entry itself, so Exec names the copy and not the exe that runs the
    // tests. The configuration folder is set for the child only.
    const ProcessResult written =
        RunProcess({copy.native()}, {std::string(kChildModeVariable) + "=write-entry", configHome});
    ASSERT_EQ(written.exitCode, 0);

    const std::filesystem::path report = root.Path() / "report";
    const std::filesystem::path entry = root.Path() / "config/autostart/vantoro.desktop";
    // The mode and the report's path are set for gio, and the program it launches inherits them.
    // That is how a start from an entry without arguments still ends up in the report mode.
    const ProcessResult launched =
        RunProcess({"gio", "launch", entry.native()}, {std::string(kChildModeVariable) + "=report",
                                                       std::string(kReportVariable) + "=" + report.native()});
    ASSERT_EQ(launched.exitCode, 0) << ReadFile(entry);
    // gio returns without waiting for the program it started, so its exit code says nothing about
    // the report, and the file has to be polled.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(report).ends_with("\n"); })) << ReadFile(entry);
    const Report seen = ReadReport(report);
    EXPECT_EQ(seen.path, copy.native());
    EXPECT_EQ(seen.folder, folder.native());
    // The Exec line of this folder begins with /usr/bin/env, but env replaces itself with the
    // copy, which then sees only its own name.
    EXPECT_EQ(seen.arguments, "1"); // the program alone
}

// ---------------------------------------------------------------------------------------------------
// One copy per row in a folder with one kind of character, its entry started by GLib's launcher and
// turned into a unit by systemd's generator (what GNOME and KDE sessions on systemd start autostart
// entries with), the unit checked by systemd itself (systemd-analyze verify) and read as systemd reads
// ExecStart. systemd v252 cannot start a path with a backslash, $ or ` in any spelling, and the program
// says so (SystemdCanStart).

struct LaunchCase {
    const char* name;
    const char* folder;
    // The expected answer of SystemdCanStart and, apart from that, of the check on the real unit,
    // so the two are held against each other.
    bool systemdStarts;
};

void PrintTo(const LaunchCase& row, std::ostream* out)
{
    *out << row.name;
}

// The words of an ExecStart value as systemd's unit syntax reads them: quotes, the escapes of a
// backslash and the quotes (an unknown escape is kept as written, as systemd keeps it), %% for a
// percent sign.
std::vector<std::string> ExecStartWords(const std::string& value)
{
    std::vector<std::string> words;
    // A colon before the command is an ExecStart prefix that turns off the replacement of
    // environment variables. It is not part of the program's path.
    std::size_t i = value.starts_with(':') ? 1 : 0;
    while (i < value.size()) {
        while (i < value.size() && value[i] == ' ') {
            ++i;
        }
        // Reached with spaces at the end of the value; without this an empty word would be added
        // after the last one.
        if (i == value.size()) {
            break;
        }
        std::string word;
        // Holds the quote character that is open, or 0. While one is open, spaces belong to the
        // word; a quote that is never closed takes the rest of the value.
        char quote = 0;
        for (; i < value.size() && (quote != 0 || value[i] != ' '); ++i) {
            const char c = value[i];
            // A quote may open in the middle of a word and is not copied. Inside the other kind of
            // quote it is an ordinary character, so "it's" gives it's.
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (c == quote) {
                quote = 0;
            } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
                word += '%';
                ++i;
            } else if (c == '\\' && i + 1 < value.size()) {
                // Moves on to the escaped character, so a quote after a backslash neither opens
                // nor closes anything: \" gives a plain double quote. For an unknown escape the
                // backslash is put back: \$ stays \$. A backslash at the very end has nothing to
                // escape and is copied by the last branch.
                const char next = value[++i];
                if (std::string_view("\\\"'").find(next) == std::string_view::npos) {
                    word += '\\';
                }
                word += next;
            } else {
                word += c;
            }
        }
        words.push_back(word);
    }
    return words;
}

class RunAtStartupPaths : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(RunAtStartupPaths, GlibStartsEveryCopyAndSystemdEveryOneItCan)
{
    const LaunchCase& row = GetParam();
    TemporaryFolder root;
    const std::filesystem::path folder = root.Path() / row.folder;
    const std::filesystem::path copy = CopyOfThisExe(folder);
    // Asks about the whole path, not just the row's folder, so the temporary root must not add a
    // backslash, $ or ` of its own.
    EXPECT_EQ(SystemdCanStart(copy.native()), row.systemdStarts);
    const std::string configHome = "XDG_CONFIG_HOME=" + (root.Path() / "config").native();
    ASSERT_EQ(RunProcess({copy.native()}, {std::string(kChildModeVariable) + "=write-entry", configHome}).exitCode,
              0);
    const std::filesystem::path entry = root.Path() / "config/autostart/vantoro.desktop";

    const std::filesystem::path report = root.Path() / "report";
    const ProcessResult launched =
        RunProcess({"gio", "launch", entry.native()}, {std::string(kChildModeVariable) + "=report",
                                                       std::string(kReportVariable) + "=" + report.native()});
    ASSERT_EQ(launched.exitCode, 0) << ReadFile(entry);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(report).ends_with("\n"); })) << ReadFile(entry);
    EXPECT_EQ(ReadReport(report).path, copy.native()) << ReadFile(entry);

    const std::filesystem::path generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    const std::filesystem::path analyze = "/usr/bin/systemd-analyze";
    // Skipping only here keeps the GLib half in force on a machine without systemd: its checks
    // have already run.
    if (!std::filesystem::exists(generator) || !std::filesystem::exists(analyze)) {
        GTEST_SKIP() << "no systemd here";
    }
    const std::filesystem::path units = root.Path() / "units";
    std::filesystem::create_directories(units);
    // systemd calls a generator with three output folders of different priority; passing the same
    // one three times puts the unit in a known place. XDG_CONFIG_DIRS leads nowhere, so the
    // machine's own autostart entries produce no units.
    ASSERT_EQ(RunProcess({generator.native(), units.native(), units.native(), units.native()},
                         {configHome, "XDG_CONFIG_DIRS=/nonexistent"})
                  .exitCode,
              0);
    const std::filesystem::path unitFile = units / "app-vantoro@autostart.service";
    const std::string unit = ReadFile(unitFile);
    std::string program;
    // The line feed before the key ties the match to the start of a line. Without an ExecStart
    // line, program stays empty and so differs from the copy's path.
    if (const std::size_t at = unit.find("\nExecStart="); at != std::string::npos) {
        const std::size_t begin = at + std::string_view("\nExecStart=").size();
        // If ExecStart is the last line and has no line feed, find gives npos; the count is then
        // still far too large, and substr stops at the end of the text.
        const std::vector<std::string> words = ExecStartWords(unit.substr(begin, unit.find('\n', begin) - begin));
        // Paths with quotes or percent signs are started through env, so the program is the second
        // word there.
        const std::size_t index = !words.empty() && words[0] == "/usr/bin/env" ? 1 : 0;
        program = index < words.size() ? words[index] : "";
    }
    // systemd's own check of the unit: what it would refuse, or read otherwise than it was written.
    const std::filesystem::path verified = root.Path() / "verify";
    (void)RunProcess({"/bin/sh", "-c", "\"$0\" verify --man=no \"$1\" > \"$2\" 2>&1", analyze.native(),
                      unitFile.native(), verified.native()});
    const std::string complaints = ReadFile(verified);
    // The verdict rests on words in the output of systemd-analyze, whose exit code is dropped: it
    // may also complain about things that have nothing to do with the path. A missing or empty
    // unit does not count as clean.
    const bool clean = !unit.empty() && complaints.find("escape") == std::string::npos &&
                       complaints.find("special characters") == std::string::npos &&
                       complaints.find("fatal") == std::string::npos;
    if (row.systemdStarts) {
        EXPECT_TRUE(clean) << unit << complaints;
        EXPECT_EQ(program, copy.native()) << unit;
    } else {
        // Either sign is enough for these rows: systemd complains, or the path it reads is a
        // different one. If the unit is clean and names the copy, SystemdCanStart turns down a
        // path that works.
        EXPECT_FALSE(clean && program == copy.native()) << "systemd starts it after all:\n" << unit;
    }
}

// The folder names are plain names as they stand on disk, with only C++ escapes: "a\\e" is a, one
// backslash, e.
const LaunchCase kLaunchCases[] = {
    {"Space", "my apps", true},
    {"Percent", "100%u %% x", true},
    {"DoubleQuote", "a \"b\"", true},
    {"SingleQuote", "it's", true},
    {"ShellCharacters", "a;b|c&d<e>f*?#()~", true},
    {"NotAscii", "usér ヴァントロ", true},
    {"AllThatSystemdTakes", "a b \"c\" 'd' 100%u %% é", true},
    {"Backslash", "a\\e", false},
    {"Dollar", "a $HOME b", false},
    {"Backtick", "a `id` b", false},
};

INSTANTIATE_TEST_SUITE_P(Folders, RunAtStartupPaths, ::testing::ValuesIn(kLaunchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return info.param.name; });

TEST(ExecutablePath, StaysWhenANewReleaseReplacesTheRunningFile)
{
    TemporaryFolder root;
    const std::filesystem::path folder = root.Path() / "Vantoro";
    const std::filesystem::path copy = CopyOfThisExe(folder);
    const std::filesystem::path report = root.Path() / "report";

    // RunProcess gives back the exit code, so the child has ended and its report is complete; no
    // polling is needed as with gio.
    const ProcessResult run =
        RunProcess({copy.native()}, {std::string(kChildModeVariable) + "=replace-then-report",
                                     std::string(kReportVariable) + "=" + report.native()});
    ASSERT_EQ(run.exitCode, 0);
    const Report seen = ReadReport(report);
    // Once a running file is unlinked, Linux adds " (deleted)" to the target of /proc/self/exe.
    // ExecutablePath must still give the path the copy was started from.
    EXPECT_EQ(seen.path, copy.native());
    EXPECT_EQ(seen.folder, folder.native());
    // Shows that the swap really took place, without which the two checks above would prove
    // nothing.
    EXPECT_EQ(ReadFile(copy), "the new release");
}

TEST(ProductVersion, IsTheProjectVersion)
{
    const std::string expected = VANTORO_VERSION_TEXT;
    // Widening character by character is correct for ASCII only, which is enough for digits and
    // dots.
    EXPECT_EQ(GetProductVersion(), std::wstring(expected.begin(), expected.end()));
    // Three dots mean four parts, as in 1.2.3.4.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '.'), 3);
}

// ---------------------------------------------------------------------------------------------------
// The application menu's entry

class MenuEntry : public ::testing::Test {
  protected:
    std::filesystem::path DataHome() const { return folder.Path() / "data"; }
    std::filesystem::path EntryFile() const { return DataHome() / "applications" / "vantoro.desktop"; }
    std::filesystem::path Icon(int size) const
    {
        // The folder name in an icon theme: 16 gives "16x16".
        const std::string sizes = std::to_string(size) + "x" + std::to_string(size);
        return DataHome() / "icons" / "hicolor" / sizes / "apps" / "vantoro.png";
    }
    // The contents are plain words and not pictures: the bytes have to arrive in the files
    // unchanged, whatever they are.
    const std::vector<MenuIcon> icons{{16, "sixteen"}, {128, "one hundred and twenty-eight"}};

    // Comes before dataHome for the same reason as in RunAtStartup: the initializer of dataHome
    // reads it through DataHome().
    TemporaryFolder folder;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", DataHome().c_str()};
};

TEST_F(MenuEntry, AddingWritesAnEntryThatNamesThisCopyAndTheIconsAndRemovingTakesThemAway)
{
    EXPECT_EQ(FindMenuEntry(), RunAtStartupEntry::None);
    ASSERT_TRUE(SetMenuEntry(true, icons));
    EXPECT_EQ(ReadFile(EntryFile()), "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Vantoro\n"
                                     "Comment=Lets a phone type into this PC\n"
                                     "Exec=" +
                                         OwnExec() +
                                         "\n"
                                         "Icon=vantoro\n"
                                         "Terminal=false\n"
                                         "Categories=Utility;Network;\n");
    EXPECT_EQ(FindMenuEntry(), RunAtStartupEntry::ThisCopy);
    EXPECT_EQ(ReadFile(Icon(16)), "sixteen");
    EXPECT_EQ(ReadFile(Icon(128)), "one hundred and twenty-eight");
    EXPECT_EQ(MenuEntryPath(), EntryFile());

    // Takes the same list of icons as the call that added them, and each of their files has to be
    // gone afterwards, not just the entry.
    ASSERT_TRUE(SetMenuEntry(false, icons));
    EXPECT_FALSE(std::filesystem::exists(EntryFile()));
    EXPECT_FALSE(std::filesystem::exists(Icon(16)));
    EXPECT_FALSE(std::filesystem::exists(Icon(128)));
    EXPECT_EQ(FindMenuEntry(), RunAtStartupEntry::None);
}

TEST_F(MenuEntry, ClosingPointsAnEntryOfAMovedCopyAtThisOneAndKeepsWhatTheUserAdded)
{
    std::filesystem::create_directories(EntryFile().parent_path());
    WriteFile(EntryFile(), "[Desktop Entry]\nType=Application\nName=My Vantoro\nExec=/old/place/vantoro\n"
                           "Icon=vantoro\nNoDisplay=false\n");
    EXPECT_EQ(FindMenuEntry(), RunAtStartupEntry::OtherCopy);
    KeepMenuEntryOnThisCopy();
    // Only the Exec line differs from what was stored. The user's own name and the NoDisplay line
    // stay, and the Categories and Comment lines of a fresh entry are not added.
    EXPECT_EQ(ReadFile(EntryFile()), "[Desktop Entry]\nType=Application\nName=My Vantoro\nExec=" + OwnExec() +
                                         "\nIcon=vantoro\nNoDisplay=false\n");
    EXPECT_EQ(FindMenuEntry(), RunAtStartupEntry::ThisCopy);
}

TEST_F(MenuEntry, ClosingAddsNoEntryAndLeavesAnotherProgramsAlone)
{
    KeepMenuEntryOnThisCopy();
    EXPECT_FALSE(std::filesystem::exists(EntryFile())) << "only the user adds it";
    std::filesystem::create_directories(EntryFile().parent_path());
    const std::string other = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
    WriteFile(EntryFile(), other);
    // The entry has the right file name but starts another program, so it is left byte for byte.
    // SetRunAtStartup(true) differs here: it replaces such an entry whole.
    KeepMenuEntryOnThisCopy();
    EXPECT_EQ(ReadFile(EntryFile()), other);
}

// Whether the settings file can be saved, as the program asks at its start.
TEST(SettingsWritable, TellsAFileThatCanBeReplacedFromOneThatCannot)
{
    TemporaryFolder root;
    const std::filesystem::path folder = root.Path();
    EXPECT_TRUE(CanReplaceFile(folder / "vantoro.toml")) << "no file yet, in a writable folder";
    WriteFile(folder / "vantoro.toml", "[server]\n");
    EXPECT_TRUE(CanReplaceFile(folder / "vantoro.toml")) << "a writable file";
    // The question is asked at each start, so asking must not empty or rewrite the settings.
    EXPECT_EQ(ReadFile(folder / "vantoro.toml"), "[server]\n") << "left as it was";

    // The folder stays writable, so a rename could still replace the file; its own mode has to
    // decide. A trial open would not tell when run as root, who may write to it regardless.
    std::filesystem::permissions(folder / "vantoro.toml", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    EXPECT_FALSE(CanReplaceFile(folder / "vantoro.toml")) << "a read-only file";
    // Makes a folder that itself bears the name vantoro.toml.
    std::filesystem::create_directories(folder / "directory" / "vantoro.toml");
    EXPECT_FALSE(CanReplaceFile(folder / "directory" / "vantoro.toml")) << "a folder where the file should be";
    EXPECT_FALSE(CanReplaceFile(folder / "missing" / "vantoro.toml")) << "a folder that does not exist";
    // This folder exists, but the kernel lets nobody create a file in it, not even root, so
    // looking at its mode would not be enough.
    EXPECT_FALSE(CanReplaceFile("/proc/vantoro.toml")) << "a folder that takes no files";
    EXPECT_FALSE(CanReplaceFile({}));
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Counts a name with ".probe" anywhere in it, in the top folder only and not in the
        // folders below.
        left += entry.path().filename().native().find(".probe") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(left, 0u) << "the probe files are gone";
}

} // namespace
