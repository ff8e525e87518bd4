// What the window says in words, the same on every platform: each server state as log line, tooltip,
// balloon and buttons, the connection URL and address, the typing progress, what Stop typing dropped,
// and long log texts cut short. The Win32 and the Linux shells draw and show it each their own way.
#pragma once

#include "input/InputExecutor.h"
#include "server/ServerState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Said in place of an address when the PC has none a phone could reach (QR card, tooltip, balloon).
inline constexpr wchar_t kNoNetworkAddress[] = L"No network address";

// The balloon's icon (NIIF_NONE and NIIF_ERROR on Win32).
enum class BalloonIcon { None, Error };

// What the window shows for one server state.
struct StatePresentation {
    std::wstring logLine;
    std::wstring tip;
    std::wstring balloonTitle; // empty: no balloon
    std::wstring balloonText;
    BalloonIcon balloonIcon = BalloonIcon::None;
    std::optional<bool> startEnabled; // empty: the button keeps its state
    std::optional<bool> stopEnabled;
};

// serverAddress: LAN address ":" port, shown while Running ("" when the PC has none); errorText: the server's
// UTF-8 error text, shown while in Error.
[[nodiscard]] StatePresentation PresentServerState(ServerState state, int port, const std::wstring& serverAddress,
                                                   const std::string& errorText);

// "http://" address ":" port "/?token=" token "#k=" keyText, the URL the QR code encodes; "" without an
// address, as there is no URL a phone could open (the QR card then says so in words instead of encoding
// "http://:port"). The key of sealed requests rides in the fragment, which a browser never sends: the
// page's script reads it, and nobody on the network sees it. Only the QR code carries this URL; the
// window's address text, the tooltip and the balloon show address and port alone.
[[nodiscard]] std::string ConnectionUrl(const std::string& address, int port, const std::string& token,
                                        const std::string& keyText);
// address ":" port, for the Server card, the tooltip and the balloon.
[[nodiscard]] std::wstring ServerAddressText(const std::string& address, int port);

// A typed text as its "Send : " line shows it: shortened (ShortenLogText), or for a private text only its
// length, "(hidden, 12 characters)", counted in code points.
[[nodiscard]] std::wstring SentTextForLog(const std::wstring& text, bool isPrivate);

// "Typing 1,200 / 8,000" while texts are typed; "" otherwise.
[[nodiscard]] std::wstring TypingStatusText(const TypingProgress& progress);
// The log line of Stop typing: "Typing stopped: dropped 2 texts (1,200 characters) and 1 key", or that
// nothing was waiting.
[[nodiscard]] std::wstring DroppedLine(const DroppedInput& dropped);

// What produced a log line; it gives the line its colour.
enum LogKind : std::int32_t {
    LogInfo = 0,
    LogStatus = 1,
    LogInput = 2,
    LogError = 3,
};

// Longer log texts are kept (and drawn) as their first this many characters and a note of their length.
constexpr std::size_t kLogTextHead = 300;
// text itself when it has at most kLogTextHead characters; otherwise its head, "…" and its length:
// "abc… (8,000 characters)". An 8,000-character line is neither readable in one row nor cheap to draw.
[[nodiscard]] std::wstring ShortenLogText(const std::wstring& text);
