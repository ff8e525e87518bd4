// The run-at-startup registry value and the product version, against the real HKCU of the Wine prefix.
// The settings record and its file are tested on both platforms (test_config.cpp).
#include "app/TextConvert.h"
#include "settings/RunAtStartup.h"
#include "settings/VantoroConfig.h"
#include "tests/TestSupport.h"

#include "VantoroVersion.h"

#include <gtest/gtest.h>
#include <windows.h>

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
using test_support::DeleteRunValue;
using test_support::QuotedOwnPath;
using test_support::ReadRunValue;
using test_support::StoredRunValue;
using test_support::StoreRunValue;

namespace {

// ---------------------------------------------------------------------------------------------------
// Run-at-startup value in HKCU

class RunAtStartup : public ::testing::Test {
  protected:
    // Clearing the value before each test keeps one left by an aborted run from deciding a result.
    // googletest also calls TearDown after a failed ASSERT has ended the test body early, so the
    // value does not outlive the test.
    void SetUp() override { DeleteRunValue(); }
    void TearDown() override { DeleteRunValue(); }
};

TEST_F(RunAtStartup, SetWritesQuotedPathAsRegSzWithTerminator)
{
    ASSERT_TRUE(SetRunAtStartup(true));
    const StoredRunValue stored = ReadRunValue();
    // ASSERT rather than EXPECT, because the checks below on type and bytes mean nothing if the
    // value could not be read.
    ASSERT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
    const std::wstring expected = QuotedOwnPath();
    // The size is in bytes and includes the terminator. For the ten characters "C:\a.exe" with its
    // quotes, that is (10 + 1) * 2 = 22 bytes.
    ASSERT_EQ(stored.bytes.size(), (expected.size() + 1) * sizeof(wchar_t));
    // The buffer starts as zeros and the copy fills all but the last wchar_t, so the comparison
    // also proves that the value ends in a zero terminator. In the 22-byte example, 20 bytes are
    // copied and the last two stay zero.
    std::vector<BYTE> expectedBytes(stored.bytes.size(), 0);
    std::copy_n(reinterpret_cast<const BYTE*>(expected.data()), expected.size() * sizeof(wchar_t),
                expectedBytes.begin());
    EXPECT_EQ(stored.bytes, expectedBytes);
    // The expected text comes from a test helper, so its quotes are checked as well. Otherwise the
    // byte comparison could pass with both sides unquoted.
    EXPECT_EQ(expected.front(), L'"');
    EXPECT_EQ(expected.back(), L'"');
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::ThisCopy);

    // Setting again replaces the value with the same bytes.
    ASSERT_TRUE(SetRunAtStartup(true));
    EXPECT_EQ(ReadRunValue().bytes, expectedBytes);
}

TEST_F(RunAtStartup, DeleteTwiceIsNotAnError)
{
    ASSERT_TRUE(SetRunAtStartup(true));
    EXPECT_TRUE(SetRunAtStartup(false));
    // The status must say that the value is gone. A value that was merely emptied would still read
    // successfully.
    EXPECT_EQ(ReadRunValue().status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::None);
    // Nothing is left to delete here, and that still has to count as success, since the wanted
    // state is already reached.
    EXPECT_TRUE(SetRunAtStartup(false));
    EXPECT_EQ(ReadRunValue().status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RunAtStartup, AbsentValueIsNoEntry)
{
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::None);
}

struct StoredCase {
    const char* name;
    DWORD type;
    // A function rather than a string, so the path of the running executable is looked up when the
    // test runs and not while the static table is being built.
    std::function<std::wstring()> data; // stored with its terminator unless noted in the name
    // False leaves the terminator out of the stored byte count, which the registry allows for
    // string types.
    bool withTerminator;
    RunAtStartupEntry entry;
};

// googletest finds this overload through the argument's namespace and prints the row name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const StoredCase& row, std::ostream* out)
{
    *out << row.name;
}

// The result becomes part of the test name, so each row name must be unique and hold only letters,
// digits and underscores.
std::string PrintStoredCase(const ::testing::TestParamInfo<StoredCase>& info)
{
    return info.param.name;
}

// Flips every letter instead of forcing one case, so the result differs from the input however the
// path is written, as long as it holds a letter. C:\Vantoro.exe becomes c:\vANTORO.EXE.
std::wstring SwapLetterCase(std::wstring text)
{
    for (wchar_t& c : text) {
        if (iswupper(c)) {
            c = towlower(c);
        } else if (iswlower(c)) {
            c = towupper(c);
        }
    }
    return text;
}

// Drops the first and last character without looking at them, so the text must really carry both
// quotes. With fewer than two characters the length would wrap around.
std::wstring Unquoted(const std::wstring& quoted)
{
    return quoted.substr(1, quoted.size() - 2);
}

// Deriving from the fixture above gives every row the same clearing of the value before and after
// it.
class RunAtStartupStored : public RunAtStartup, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(RunAtStartupStored, TellsThisCopyFromOtherCopiesAndOtherPrograms)
{
    const StoredCase& row = GetParam();
    const std::wstring data = row.data();
    // The length comes from size() and not from a search for the terminator, so a row with a zero
    // in the middle is stored whole. Two quotes with a terminator give (2 + 1) * 2 = 6 bytes.
    ASSERT_TRUE(StoreRunValue(row.type, data.data(),
                              static_cast<DWORD>((data.size() + (row.withTerminator ? 1 : 0)) * sizeof(wchar_t))));
    EXPECT_EQ(FindRunAtStartupEntry(), row.entry);
}

using enum RunAtStartupEntry;

// ThisCopy requires REG_SZ and the exact quoted path up to the first zero; another letter case,
// missing quotes, an argument or trailing spaces make it OtherCopy. For other folders only the
// last path component counts, in any letter case, so a folder named Vantoro.exe yields None.
const StoredCase kStoredCases[] = {
    // Exactly what SetRunAtStartup writes.
    {"ExactQuotedPath", REG_SZ, [] { return QuotedOwnPath(); }, true, ThisCopy},
    {"WithoutTerminator", REG_SZ, [] { return QuotedOwnPath(); }, false, ThisCopy},
    {"EndsAtFirstZero", REG_SZ, [] { return QuotedOwnPath() + std::wstring(1, L'\0') + L" junk"; }, true,
     ThisCopy},
    // This executable written another way: it starts this copy, but not as this copy writes it.
    {"OtherLetterCase", REG_SZ, [] { return SwapLetterCase(QuotedOwnPath()); }, true, OtherCopy},
    {"NoQuotes", REG_SZ, [] { return Unquoted(QuotedOwnPath()); }, true, OtherCopy},
    {"WithArgument", REG_SZ, [] { return QuotedOwnPath() + L" --minimized"; }, true, OtherCopy},
    {"ExpandStringType", REG_EXPAND_SZ, [] { return QuotedOwnPath(); }, true, OtherCopy},
    {"LongerThanAPath", REG_SZ, [] { return QuotedOwnPath() + std::wstring(300, L' '); }, true, OtherCopy},
    // A Vantoro.exe in another folder: a moved copy, or an older release unpacked elsewhere.
    {"OtherFolder", REG_SZ, [] { return std::wstring(L"\"C:\\Other\\Vantoro.exe\""); }, true, OtherCopy},
    {"OtherFolderLowerCase", REG_SZ, [] { return std::wstring(L"\"c:\\other\\vantoro.exe\""); }, true, OtherCopy},
    {"OtherFolderUnquotedWithSpaces", REG_SZ,
     [] { return std::wstring(L"C:\\Program Files\\Vantoro\\Vantoro.exe"); }, true, OtherCopy},
    {"OtherFolderUnquotedWithArgument", REG_SZ, [] { return std::wstring(L"C:\\Tools\\Vantoro.exe /hidden"); },
     true, OtherCopy},
    {"OtherFolderForwardSlashes", REG_SZ, [] { return std::wstring(L"\"C:/Tools/Vantoro.exe\""); }, true,
     OtherCopy},
    {"OtherFolderFromVariable", REG_EXPAND_SZ,
     [] { return std::wstring(L"\"%LOCALAPPDATA%\\Vantoro\\Vantoro.exe\""); }, true, OtherCopy},
    // Not a Vantoro.exe at all.
    {"OtherProgram", REG_SZ, [] { return std::wstring(L"\"C:\\Tools\\helper.exe\""); }, true, None},
    {"FolderNamedLikeTheProgram", REG_SZ, [] { return std::wstring(L"\"C:\\Vantoro.exe\\helper.exe\""); }, true,
     None},
    {"LongerFileName", REG_SZ, [] { return std::wstring(L"\"C:\\Tools\\NotVantoro.exe\""); }, true, None},
    {"BackupOfTheProgram", REG_SZ, [] { return std::wstring(L"C:\\Tools\\Vantoro.exe.bak"); }, true, None},
    {"NumberType", REG_DWORD, [] { return std::wstring(L"\x0001\x0000"); }, false, None},
    {"Empty", REG_SZ, [] { return std::wstring(); }, true, None},
    {"QuotesOnly", REG_SZ, [] { return std::wstring(L"\"\""); }, true, None},
};

INSTANTIATE_TEST_SUITE_P(Registry, RunAtStartupStored, ::testing::ValuesIn(kStoredCases), PrintStoredCase);

TEST_F(RunAtStartup, RemovingDeletesAValueOfAnotherCopy)
{
    // Unticking the box in any copy turns startup off, whichever copy the value named.
    ASSERT_TRUE(StoreRunValue(L"\"C:\\Old\\Vantoro.exe\""));
    // Confirms the starting state, so the removal below is known to act on a value that names a
    // different copy.
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::OtherCopy);
    EXPECT_TRUE(SetRunAtStartup(false));
    EXPECT_EQ(ReadRunValue().status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RunAtStartup, SettingReplacesAValueOfAnotherCopyWithThisOne)
{
    ASSERT_TRUE(StoreRunValue(L"\"C:\\Old\\Vantoro.exe\""));
    EXPECT_TRUE(SetRunAtStartup(true));
    // ThisCopy needs an exact match, so this also shows that nothing of the old data remains.
    EXPECT_EQ(FindRunAtStartupEntry(), RunAtStartupEntry::ThisCopy);
}

// ---------------------------------------------------------------------------------------------------
// Version resource of this test exe (the same script as the program's)

std::wstring QueryOwnVersionString(const wchar_t* subBlock)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    std::vector<BYTE> data(size);
    // A size of zero ends the test before the empty buffer is used. The two marker texts differ,
    // so a failed comparison shows which step went wrong.
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) {
        return L"<no version resource>";
    }
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), subBlock, &value, &length) || value == nullptr) {
        return L"<missing>";
    }
    // The pointer leads into the local buffer, so the text must be copied into the returned string
    // before the buffer is destroyed.
    return static_cast<const wchar_t*>(value);
}

// The project version of CMakeLists.txt, widened.
const std::wstring kProjectVersion = [] {
    // Widening character by character is correct only for ASCII, which is enough for a version
    // number.
    const std::string text = VANTORO_VERSION_TEXT;
    return std::wstring(text.begin(), text.end());
}();

TEST(ProductVersion, ReadsVersionResource)
{
    EXPECT_EQ(GetProductVersion(), kProjectVersion);
}

TEST(ProductVersion, ResourceCarriesTheProductFields)
{
    // The block name holds the language and code page in hex, 0411 and 04b0. It must agree with
    // the translation pair checked below, or lookups that follow that pair would miss these
    // strings.
    EXPECT_EQ(QueryOwnVersionString(L"\\StringFileInfo\\041104b0\\ProductName"), L"Vantoro");
    EXPECT_EQ(QueryOwnVersionString(L"\\StringFileInfo\\041104b0\\FileDescription"), L"Vantoro for Windows");
    EXPECT_EQ(QueryOwnVersionString(L"\\StringFileInfo\\041104b0\\FileVersion"), kProjectVersion);
    EXPECT_EQ(QueryOwnVersionString(L"\\StringFileInfo\\041104b0\\InternalName"), L"Vantoro.exe");
    EXPECT_EQ(QueryOwnVersionString(L"\\StringFileInfo\\041104b0\\OriginalFilename"), L"Vantoro.exe");
    EXPECT_NE(QueryOwnVersionString(L"\\StringFileInfo\\041104b0\\CompanyName"), L"<missing>");
    EXPECT_NE(QueryOwnVersionString(L"\\StringFileInfo\\041104b0\\LegalCopyright"), L"<missing>");

    // The resource is loaded again because the helper returns only text, while the blocks read
    // below are binary.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_NE(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // For this block the length is in bytes, and a pair is two WORDs: the language first, then the
    // code page.
    ASSERT_EQ(length, 4u); // exactly one pair
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0411);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 0x04B0);

    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    constexpr DWORD kHigh = MAKELONG(VANTORO_VERSION_MINOR, VANTORO_VERSION_MAJOR);
    constexpr DWORD kLow = MAKELONG(VANTORO_VERSION_TWEAK, VANTORO_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, kHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, kLow);
    // The file version and the product version are separate fields, and both must carry the same
    // project version.
    EXPECT_EQ(fixed->dwProductVersionMS, kHigh);
    EXPECT_EQ(fixed->dwProductVersionLS, kLow);
}

} // namespace
