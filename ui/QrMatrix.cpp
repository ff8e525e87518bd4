/*
 * Turns a text into the corners of its QR code's dark modules, leaving the painter only squares to
 * fill. A library exception yields a fresh result, never a half-filled one.
 */
#include "ui/QrMatrix.h"

#include <qrcodegen.hpp>

#include <algorithm>
#include <exception>

QrSquares LayOutQrCode(const std::string& text)
{
    QrSquares squares;
    if (text.empty()) {
        return squares;
    }
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int size = code.getSize();
        const int scale = std::max(1, kQrCodeSide / (size + 2 * kQrQuietZone));
        // A 29-module symbol with its quiet zone spans 33, so scale is 108 / 33 = 3 and the 9
        // spare pixels give offset 4.
        const int offset = (kQrCodeSide - (size + 2 * kQrQuietZone) * scale) / 2;
        squares.scale = scale;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (code.getModule(x, y)) {
                    squares.dark.emplace_back(kQrCodeLeft + offset + (x + kQrQuietZone) * scale,
                                              kQrCodeTop + offset + (y + kQrQuietZone) * scale);
                }
            }
        }
        squares.encoded = true;
    } catch (const std::exception&) {
        // Data too long for any version (or no memory).
        return QrSquares{};
    }
    return squares;
}
