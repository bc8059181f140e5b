/*
 * Draws boxes, text, lines and dots with the canvas's own pen, brush and font. Both text box
 * functions size their box with GbkByteCount, then share one routine that fills the background
 * before writing over it. The box functions put back what they change; DrawLine and DrawDot leave
 * pen settings behind for later calls.
 */
#include "graph/DrawOps.h"

#include "platform/Gbk.h"

int GbkByteCount(const QString& text)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // ASCII takes one GBK byte per character, so no conversion is needed; "基准值:1" is converted and
    // gives 3 * 2 + 2 = 8, a 64-pixel box in DrawTextBox.
    if (ascii) return static_cast<int>(text.size());
    const QByteArray utf8 = text.toUtf8();
    return static_cast<int>(klb::Utf8ToGbk(std::string_view(utf8.constData(), utf8.size())).size());
}

namespace {

void TextBox(TCanvas& canvas, int x, int y, int width, int height, const QString& text, TColor textColor, TColor back)
{
    const TBrush savedBrush = canvas.Brush;
    const TColor savedFontColor = canvas.Font.Color;
    canvas.Brush.Color = back;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(x, y, x + width, y + height);
    canvas.Font.Color = textColor;
    canvas.TextRect(x, y, x + width, y + height, text);
    canvas.Brush = savedBrush;
    canvas.Font.Color = savedFontColor;
}

}  // namespace

void DrawTextBox(TCanvas& canvas, int x, int y, const QString& text, TColor textColor, TColor back)
{
    TextBox(canvas, x, y, 8 * GbkByteCount(text), 20, text, textColor, back);
}

void DrawBigTextBox(TCanvas& canvas, int x, int y, const QString& text, TColor textColor, TColor back, int fontSize)
{
    const int savedSize = canvas.Font.Size;
    canvas.Font.Size = fontSize;
    // The width comes from the byte count alone, so a different fontSize does not widen the box.
    TextBox(canvas, x, y, 16 * GbkByteCount(text), 40, text, textColor, back);
    canvas.Font.Size = savedSize;
}

void FillBox(TCanvas& canvas, int x, int y, int width, int height, TColor color)
{
    const TBrush saved = canvas.Brush;
    canvas.Brush.Color = color;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(x, y, x + width, y + height);
    canvas.Brush = saved;
}

void DrawLine(TCanvas& canvas, int x1, int y1, int x2, int y2, int penWidth)
{
    canvas.Pen.Width = penWidth;
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
    canvas.Pen.Width = 1;
}

void DrawFrame(TCanvas& canvas, int x, int y, int width, int height)
{
    // The far edges lie at x + width and y + height, so DrawTrace passes Width - 1 and Height - 1
    // to keep them inside the picture.
    canvas.MoveTo(x, y);
    canvas.LineTo(x + width, y);
    canvas.LineTo(x + width, y + height);
    canvas.LineTo(x, y + height);
    canvas.LineTo(x, y);
}

void DrawDot(TCanvas& canvas, int x, int y, TColor color, int r)
{
    canvas.Pen.Color = color;
    canvas.Brush.Color = color;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Ellipse(x - r, y - r, x, y);
}
