// GDI+ as the control panel uses it: a Graphics on a device context with anti-aliasing, ARGB
// colours, pens of fractional width, arcs, ellipses, lines, text, and bitmaps read from a stream.
#pragma once

#include <windows.h>

#include "ole_stream.h"

#include <cstdint>
#include <memory>

namespace Gdiplus {

// Declares a GDI+ style drawing interface: small value types, drawing tools, images and the
// Graphics that ties them together. A caller starts the library, wraps a device context in a
// Graphics, and passes it pens, brushes, fonts and images by pointer. Tools hold plain settings,
// and the drawing calls report through Status, where zero means success. Constructors can't return
// a Status, so Image and Graphics keep one for GetLastStatus.
typedef float REAL;
typedef DWORD ARGB;

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, NotImplemented = 6, UnknownImageFormat = 13 };
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2, SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum TextRenderingHint { TextRenderingHintSystemDefault = 0, TextRenderingHintAntiAlias = 4, TextRenderingHintClearTypeGridFit = 5 };
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2 };
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };

// One 32-bit value holds the colour as 0xAARRGGBB, so Color(255, 128, 0) is 0xFFFF8000. A COLORREF
// has red in its low byte instead, so the same colour there is 0x000080FF; convert through the two
// COLORREF methods rather than by copying the number.
class Color {
public:
    Color() : argb_(0xFF000000) {}
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    // Not explicit, so a bare number converts to a Color. The top byte is alpha: 0x00FF0000 is
    // fully transparent red, not opaque red.
    Color(ARGB argb) : argb_(argb) {}
    BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(argb_); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }
    // A COLORREF carries no alpha, so the result is made opaque; ToCOLORREF drops alpha on the way
    // back.
    void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        // The casts come before the shifts because a BYTE promotes to signed int, where 255 << 24
        // would not fit.
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }

private:
    ARGB argb_;
};

struct PointF {
    REAL X = 0, Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct RectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
};
struct Rect {
    INT X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
};

class Pen {
public:
    explicit Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
    void SetColor(const Color& c) { color_ = c; }
    void SetWidth(REAL w) { width_ = w; }
    Color GetColor() const { return color_; }
    REAL GetWidth() const { return width_; }

private:
    Color color_;
    REAL width_;
};

// Fills and text take a Brush pointer and can ask it for a single colour. The virtual destructor
// lets a derived brush be deleted through this base.
class Brush {
public:
    virtual ~Brush() = default;
    virtual Color GetColor() const = 0;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : color_(color) {}
    Color GetColor() const override { return color_; }
    void SetColor(const Color& c) { color_ = c; }

private:
    Color color_;
};

class Font {
public:
    // WCHAR and wchar_t must be distinct types for this pair of overloads to compile; DrawString
    // is doubled for the same reason.
    Font(const WCHAR* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const wchar_t* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    REAL GetSizeInPixels() const { return pixels_; }
    INT GetStyle() const { return style_; }
    const char* GetFamily() const { return family_; }

private:
    char family_[LF_FACESIZE] = {};
    // Neither this nor style_ has an initialiser, so both constructors must set them.
    REAL pixels_;
    INT style_;
};

class StringFormat {
public:
    void SetAlignment(StringAlignment a) { align_ = a; }
    void SetLineAlignment(StringAlignment a) { lineAlign_ = a; }
    StringAlignment GetAlignment() const { return align_; }
    StringAlignment GetLineAlignment() const { return lineAlign_; }

private:
    // Near on both axes puts text at the top left of its layout rectangle for left-to-right text.
    StringAlignment align_ = StringAlignmentNear;
    StringAlignment lineAlign_ = StringAlignmentNear;
};

struct ImageData;

// Owns its pixels through a unique_ptr, which also makes images non-copyable. ImageData is
// incomplete here, so the constructor and destructor are declared without a body and must be
// defined where the full type is known.
class Image {
public:
    virtual ~Image();
    UINT GetWidth() const;
    UINT GetHeight() const;
    Status GetLastStatus() const { return status_; }
    static Image* FromStream(IStream* stream);
    const ImageData* data() const { return data_.get(); }

protected:
    Image();
    std::unique_ptr<ImageData> data_;
    Status status_ = Ok;
};

class Bitmap : public Image {
public:
    Bitmap(INT width, INT height);
    explicit Bitmap(IStream* stream);
    Bitmap(HBITMAP bitmap, void* palette);
    // Hides Image::FromStream, so a call through Bitmap yields a Bitmap pointer without a cast.
    static Bitmap* FromStream(IStream* stream);
    Status GetPixel(INT x, INT y, Color* color) const;
    // By GDI+ convention the caller owns the bitmap handle and frees it with DeleteObject.
    Status GetHBITMAP(const Color& background, HBITMAP* out) const;
};

// Keeps the device context handle but declares no destructor to release it, so the DC stays the
// caller's and must outlive this object's drawing.
class Graphics {
public:
    explicit Graphics(HDC dc);
    // The object comes from new, so the caller must delete it.
    static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
    Status SetSmoothingMode(SmoothingMode mode);
    Status SetTextRenderingHint(TextRenderingHint hint);
    Status Clear(const Color& color);
    // The rectangle bounds the full ellipse. GDI+ angles are degrees, clockwise from the positive
    // x axis: start 180 with sweep 180 draws the upper half.
    Status DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillPie(const Brush* brush, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout, const StringFormat* format,
                      const Brush* brush);
    Status DrawString(const wchar_t* text, INT length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush);
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, const Rect& rect) { return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height); }
    Status GetLastStatus() const { return status_; }

private:
    // The untyped pointer loses the character width, so wide32 has to say which of the two wide
    // types the text uses.
    Status drawText(const void* text, bool wide32, INT length, const Font* font, const RectF& layout,
                    const StringFormat* format, const Brush* brush);
    HDC dc_;
    // Edges are not smoothed until SetSmoothingMode asks for it.
    SmoothingMode smoothing_ = SmoothingModeNone;
    Status status_ = Ok;
};

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// GDI+ must be started before its other calls, and the token written here goes to GdiplusShutdown
// once the GDI+ objects are gone.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus
