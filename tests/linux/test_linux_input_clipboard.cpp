// The CLIPBOARD selection served by the program's own owner thread, read back by another client
// (xclip), given up to another program, and pasted into a Qt text field with Ctrl+V.
#include "input/linux/Injection.h"

#include "tests/linux/test_linux_input_support.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <sstream>
#include <thread>

using namespace test_support;

namespace {

// What another program reads from the clipboard as target.
std::string ReadClipboard(const std::string& target = "UTF8_STRING")
{
    return RunProcess({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
}

std::string Utf8(const std::wstring& text)
{
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Every script and plane at once, line breaks included, repeated to length characters.
std::wstring MixedText(std::size_t length)
{
    const std::wstring pattern = L"Grüße, 👋🏽 日本語 Привет\tok\n€ ";
    std::wstring text;
    while (text.size() < length) {
        text += pattern;
    }
    text.resize(length);
    return text;
}

struct ClipboardCase {
    const char* name;
    std::function<std::wstring()> text;
};

void PrintTo(const ClipboardCase& row, std::ostream* out)
{
    *out << row.name;
}

class ClipboardText : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardText, AnotherProgramReadsItWhole)
{
    const std::wstring text = GetParam().text();
    ASSERT_TRUE(SetClipboardText(nullptr, text));
    const std::string expected = Utf8(text);
    const std::string read = ReadClipboard();
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
    // TEXT leaves the encoding to the owner, which gives UTF-8.
    EXPECT_TRUE(ReadClipboard("TEXT") == expected);
}

const ClipboardCase kClipboardCases[] = {
    {"Ascii", [] { return std::wstring(L"Hello"); }},
    {"EveryScriptAndEmoji", [] { return MixedText(40); }},
    {"Empty", [] { return std::wstring(); }},
    {"TwentyThousandCharacters", [] { return MixedText(20000); }},
    // Over the size that goes in one piece: the INCR protocol, piece by piece.
    {"AboveAMegabyteInPieces", [] { return MixedText(600000); }},
};

INSTANTIATE_TEST_SUITE_P(Texts, ClipboardText, ::testing::ValuesIn(kClipboardCases),
                         [](const ::testing::TestParamInfo<ClipboardCase>& info) { return info.param.name; });

TEST(Clipboard, OffersItsTargets)
{
    ASSERT_TRUE(SetClipboardText(nullptr, L"targets"));
    std::istringstream lines(ReadClipboard("TARGETS"));
    std::set<std::string> targets;
    for (std::string line; std::getline(lines, line);) {
        targets.insert(line);
    }
    EXPECT_EQ(targets, (std::set<std::string>{"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT",
                                              "text/plain;charset=utf-8"}));
    EXPECT_EQ(ReadClipboard("text/plain;charset=utf-8"), "targets");
    // A target it does not offer is refused, not answered with something else.
    EXPECT_EQ(RunProcess({"sh", "-c", "xclip -o -selection clipboard -t image/png 2>/dev/null"}).output, "");
}

TEST(Clipboard, StringIsLatin1)
{
    ASSERT_TRUE(SetClipboardText(nullptr, L"Grüße, 👋 ÿ"));
    EXPECT_EQ(ReadClipboard("STRING"), "Gr\xFC\xDF"
                                       "e, ? \xFF");
}

TEST(Clipboard, GivesWayToAnotherProgramAndTakesItBack)
{
    ASSERT_TRUE(SetClipboardText(nullptr, L"first"));
    EXPECT_EQ(ReadClipboard(), "first");
    // xclip owns the selection in the background until it has served one request.
    ASSERT_EQ(
        RunProcess({"sh", "-c", "printf other | xclip -i -selection clipboard -loops 1"}, {}, false).exitCode, 0);
    EXPECT_TRUE(WaitUntil([] { return ReadClipboard() == "other"; }));
    ASSERT_TRUE(SetClipboardText(nullptr, L"third"));
    EXPECT_EQ(ReadClipboard(), "third");
}

class ClipboardPaste : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardPaste, CtrlVPastesItIntoATextField)
{
    (void)Application();
    QPlainTextEdit edit;
    edit.setGeometry(60, 60, 700, 500);
    ASSERT_TRUE(ShowFocused(edit));
    const std::wstring text = GetParam().text();
    std::atomic<bool> done{false};
    std::atomic<bool> set{false};
    std::thread input([&] {
        set = SetClipboardText(nullptr, text);
        PressPaste();
        done = true;
    });
    const QString expected = QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
    const QString shown =
        PumpUntilSettled<QString>([&] { return edit.toPlainText(); }, expected, [&] { return done.load(); });
    input.join();
    EXPECT_TRUE(set);
    EXPECT_TRUE(SameText(shown, expected));
    XProbe probe;
    EXPECT_EQ(probe.ModifierKeysDown(), std::vector<std::string>{});
}

const ClipboardCase kPasteCases[] = {
    {"EveryScriptAndEmoji", [] { return MixedText(40); }},
    {"TwentyThousandCharacters", [] { return MixedText(20000); }},
};

INSTANTIATE_TEST_SUITE_P(Texts, ClipboardPaste, ::testing::ValuesIn(kPasteCases),
                         [](const ::testing::TestParamInfo<ClipboardCase>& info) { return info.param.name; });

} // namespace
