// The QR code of the connection URL as squares in window coordinates: the symbol (qrcodegen, error
// correction level MEDIUM) scaled to whole pixels and centred, with its quiet zone, in the 108-pixel code
// area of the QR card. The platform's painter fills the squares.
#pragma once

#include <string>
#include <vector>

inline constexpr int kQrCodeLeft = 589;
inline constexpr int kQrCodeTop = 135;
inline constexpr int kQrCodeSide = 108;
inline constexpr int kQrQuietZone = 2; // modules

struct QrSquares {
    bool encoded = false; // false: no text, too long for any version, or no memory; nothing is drawn
    int scale = 0;        // the side of one module in pixels
    std::vector<std::pair<int, int>> dark; // the top-left corner (x, y) of every dark module, row by row
};

[[nodiscard]] QrSquares LayOutQrCode(const std::string& text);
