#pragma once
// The small drawing helpers every graph renderer uses. Texts are QStrings
// (write Chinese literals as UTF-8, e.g. QStringLiteral); a text box is as
// wide as the text's GBK form is long, 8 pixels per byte, so a Chinese
// character takes 16 pixels and an ASCII character 8.

#include "graph/Canvas.h"

#include <QString>

// Number of bytes of the text in GBK (characters GBK cannot hold count one).
int GbkByteCount(const QString& text);

// Fills (x, y) .. (x + 8 * bytes, y + 20) with `back` and writes the text
// into that box, left and top aligned, in `textColor`. Brush colour and style
// and font colour are restored afterwards.
void DrawTextBox(TCanvas& canvas, int x, int y, const QString& text, TColor textColor, TColor back);

// As DrawTextBox with a box of (x, y) .. (x + 16 * bytes, y + 40) and the font
// size `fontSize` (points) for this call; the font size is restored too.
void DrawBigTextBox(TCanvas& canvas, int x, int y, const QString& text, TColor textColor, TColor back, int fontSize);

// Fills (x, y) .. (x + width, y + height) with a solid brush of `color`;
// brush colour and style are restored.
void FillBox(TCanvas& canvas, int x, int y, int width, int height, TColor color);

// Line (x1, y1) -> (x2, y2) with the current pen colour and width
// `penWidth`; the pen width is 1 afterwards.
void DrawLine(TCanvas& canvas, int x1, int y1, int x2, int y2, int penWidth);

// Outline (x, y) -> (x + width, y) -> (x + width, y + height) -> (x, y + height)
// -> (x, y) with the current pen.
void DrawFrame(TCanvas& canvas, int x, int y, int width, int height);

// Pen and a solid brush in `color`, then the ellipse bounded by (x - r, y - r)
// and (x, y). Pen and brush keep the colour.
void DrawDot(TCanvas& canvas, int x, int y, TColor color, int r);
