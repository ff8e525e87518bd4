/*
 * Builds the window's wording from plain arguments, touching no window and keeping nothing between
 * calls. An empty string serves as the signal for "nothing to show": ServerAddressText returns one
 * without an address, and PresentServerState, given it while Running, puts kNoNetworkAddress in
 * its place. Counts go through FormatCount, so the log line and the typing progress group their
 * digits alike.
 */
#include "app/Presentation.h"

#include "app/TextConvert.h"
#include "server/InputItems.h"

#include <vector>

namespace {

std::wstring Counted(std::size_t count, const wchar_t* one, const wchar_t* many)
{
    return FormatCount(count) + L" " + (count == 1 ? one : many);
}

} // namespace

StatePresentation PresentServerState(ServerState state, int port, const std::wstring& serverAddress,
                                     const std::string& errorText)
{
    StatePresentation shown;
    switch (state) {
    case ServerState::Stopped:
        shown.startEnabled = true;
        shown.stopEnabled = false;
        shown.logLine = L"HTTP Server Stopped";
        shown.tip = L"Vantoro\nStopped";
        shown.balloonTitle = L"Server Stopped.";
        shown.balloonText = L"The HTTP server has stopped.";
        break;
    // The button fields stay unset here and in Stopping, so the buttons keep what the state before
    // gave them; with no title there is no balloon either.
    case ServerState::Starting:
        shown.logLine = L"Starting HTTP Server ... (PORT " + std::to_wstring(port) + L")";
        shown.tip = L"Vantoro\nStarting ...";
        break;
    case ServerState::Running: {
        const std::wstring where = serverAddress.empty() ? std::wstring(kNoNetworkAddress) : serverAddress;
        shown.startEnabled = false;
        shown.stopEnabled = true;
        shown.logLine = L"HTTP Server Running";
        shown.tip = L"Vantoro\nRunning\n" + where;
        shown.balloonTitle = L"Server Started.";
        shown.balloonText = where;
        break;
    }
    case ServerState::Stopping:
        shown.logLine = L"HTTP Server Stopping ...";
        shown.tip = L"Vantoro\nStopping ...";
        break;
    // The buttons stay unset here too: a caller that needs them in a certain position on error
    // must have set it earlier.
    case ServerState::Error:
        shown.logLine = L"HTTP Server Error";
        shown.tip = L"Vantoro\nHTTP Server Error";
        shown.balloonTitle = L"Server Error.";
        shown.balloonText = Utf8ToWide(errorText);
        shown.balloonIcon = BalloonIcon::Error;
        break;
    }
    return shown;
}

std::string ConnectionUrl(const std::string& address, int port, const std::string& token,
                          const std::string& keyText)
{
    if (address.empty()) {
        return {};
    }
    // Nothing is escaped, so token and keyText must already be fit for a URL.
    std::string url = "http://" + address + ":" + std::to_string(port) + "/?token=" + token;
    if (!keyText.empty()) {
        url += "#k=" + keyText;
    }
    return url;
}

std::wstring ServerAddressText(const std::string& address, int port)
{
    // Without an address there is nothing a phone could reach: the shells say so in words instead.
    return address.empty() ? std::wstring() : Utf8ToWide(address) + L":" + std::to_wstring(port);
}

std::wstring TypingStatusText(const TypingProgress& progress)
{
    return progress.busy ? L"Typing " + FormatCount(progress.typed) + L" / " + FormatCount(progress.total)
                         : std::wstring();
}

std::wstring DroppedLine(const DroppedInput& dropped)
{
    if (dropped.Empty()) {
        return L"Typing stopped: nothing was waiting to be typed";
    }
    std::vector<std::wstring> parts;
    if (dropped.texts > 0) {
        parts.push_back(Counted(dropped.texts, L"text", L"texts") + L" (" +
                        Counted(dropped.units, L"character", L"characters") + L")");
    }
    if (dropped.keys > 0) {
        parts.push_back(Counted(dropped.keys, L"key", L"keys"));
    }
    if (dropped.pointerEvents > 0) {
        parts.push_back(Counted(dropped.pointerEvents, L"pointer event", L"pointer events"));
    }
    std::wstring line = L"Typing stopped: dropped ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last part gets " and ", the ones between a comma: three parts give "2 texts (9
        // characters), 1 key and 3 pointer events", two give "1 key and 3 pointer events".
        line += (i == 0 ? L"" : i + 1 == parts.size() ? L" and " : L", ") + parts[i];
    }
    return line;
}

std::wstring SentTextForLog(const std::wstring& text, bool isPrivate)
{
    // In UTF-8 a surrogate pair is a single four-byte sequence, so it can count as one character.
    return isPrivate ? Utf8ToWide(HiddenText(CharacterCount(WideToUtf8(text)))) : ShortenLogText(text);
}

std::wstring ShortenLogText(const std::wstring& text)
{
    if (text.size() <= kLogTextHead) {
        return text;
    }
    std::size_t head = kLogTextHead;
    // Never keep half of a surrogate pair (UTF-16 only; a 32-bit wchar_t holds whole code points).
    if (text[head - 1] >= 0xD800 && text[head - 1] <= 0xDBFF) {
        // With a high surrogate at index 299, head becomes 299 and the whole pair is left out.
        --head;
    }
    // The length is that of the full text in wchar_t units, so in UTF-16 a surrogate pair adds
    // two.
    return text.substr(0, head) + L"\u2026 (" + FormatCount(text.size()) + L" characters)";
}
