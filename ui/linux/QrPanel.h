// The QR code card: the connection URL as a QR code with the address under it while the server runs,
// a hint otherwise.
#pragma once

class MainWindow;
class QPainter;
struct CAppColorTheme;

// The white plate and the symbol of g_connectionUrl (qrcodegen, level MEDIUM); nothing for an empty or
// unencodable URL.
void DrawQrCode(QPainter& painter);
// The card's caption and content, by the server's state.
void PaintQrCard(MainWindow& window, QPainter& painter, const CAppColorTheme& theme);
