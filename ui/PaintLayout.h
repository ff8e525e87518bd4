// The order and the choices of the main window's painting, the same on every platform, over a small
// drawing interface each platform fills in with its own types (GDI on Win32, QPainter on Linux).
//
// A Canvas offers:
//   Color Ink(PaletteEntry) and Color Ink(PaletteColor)  — a theme colour or a fixed one
//   void FillWindow()                                    — the whole client area in windowBackBrush
//   void RoundedBox(const LayoutRect&, int corner, Surface) — a band or card: its fill and its outline
//   void Logo(int x, int y)                              — the theme's logo in its own size, if any
//   int TextWidth(const std::wstring&, TextFont)
//   void Text(int x, int y, const std::wstring&, TextFont, Color text, Color back)
//                                                        — one line on a box of back (DrawLabel)
//   std::optional<ServerState> State()                   — the server's state; empty without a server
//   void QrCard()                                        — the QR code card's content (QrPanel)
#pragma once

#include "server/ServerState.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

#include <optional>
#include <string>

// One of the layout's fixed texts, in its font and colours.
template <typename Canvas> void PaintLabel(Canvas& canvas, const LabelRow& label)
{
    canvas.Text(label.x, label.y, label.text, label.font, canvas.Ink(label.color), canvas.Ink(label.back));
}

// The band, the logo and the version text.
template <typename Canvas> void PaintHeader(Canvas& canvas, int clientWidth, const std::wstring& versionText)
{
    const CardRow band = HeaderBand(clientWidth);
    canvas.RoundedBox(band.bounds, kHeaderCorner, band.surface);
    canvas.Logo(kLogoX, kLogoY);
    const int x = VersionTextX(clientWidth, canvas.TextWidth(versionText, TextFont::Text));
    canvas.Text(x, kVersionY, versionText, TextFont::Text, canvas.Ink(PaletteEntry::PlainText),
                canvas.Ink(PaletteEntry::HeaderBack));
}

// The caption, the field labels and the status value; while texts are typed, the status tells how far,
// so the user sees why the PC is busy.
template <typename Canvas> void PaintServerCard(Canvas& canvas, const std::wstring& typingStatus)
{
    PaintLabel(canvas, kServerCaption);
    for (const LabelRow& field : kServerFields) {
        PaintLabel(canvas, field);
    }
    const auto back = canvas.Ink(PaletteEntry::ServerCardBack);
    if (!typingStatus.empty()) {
        canvas.Text(kStatusValueX, kStatusValueY, typingStatus, TextFont::Text,
                    canvas.Ink(StatusWordsOf(ServerState::Running).color), back);
    } else if (const std::optional<ServerState> state = canvas.State()) {
        const StatusWords words = StatusWordsOf(*state);
        canvas.Text(kStatusValueX, kStatusValueY, words.text, TextFont::Text, canvas.Ink(words.color), back);
    } else {
        canvas.Text(kStatusValueX, kStatusValueY, L"", TextFont::Text, canvas.Ink(PaletteEntry::PlainText), back);
    }
}

// Everything, in painting order: client fill, "DarkMode", header, the four cards, the Server card's
// texts, the Options card's, the QR code card, the "Logs" caption.
template <typename Canvas>
void PaintMainLayout(Canvas& canvas, int clientWidth, const std::wstring& versionText,
                     const std::wstring& typingStatus)
{
    canvas.FillWindow();
    PaintLabel(canvas, kDarkModeLabel);
    PaintHeader(canvas, clientWidth, versionText);
    for (const CardRow& card : kCards) {
        canvas.RoundedBox(card.bounds, kCardCorner, card.surface);
    }
    PaintServerCard(canvas, typingStatus);
    for (const LabelRow& label : kOptionsLabels) {
        PaintLabel(canvas, label);
    }
    canvas.QrCard();
    PaintLabel(canvas, kLogsCaption);
}

// What the QR code card shows besides its caption.
enum class QrCardContent {
    Nothing,   // no server
    Hint,      // not running: how to get a code
    NoAddress, // running, but the PC has no address a phone could reach
    Code,      // running: the code and the address under it
};

[[nodiscard]] constexpr QrCardContent QrCardContentOf(std::optional<ServerState> state, bool urlEmpty) noexcept
{
    if (!state) {
        return QrCardContent::Nothing;
    }
    if (*state != ServerState::Running) {
        return QrCardContent::Hint;
    }
    return urlEmpty ? QrCardContent::NoAddress : QrCardContent::Code;
}
