// GDI+ on QPainter. A Graphics draws into its DC's pixels, anti-aliased when asked; angles run
// clockwise from the x axis in degrees, as in GDI+. Images decode with Qt's image readers.
#include <gdiplus.h>

#include "gdi_objects.h"

#include <QPainterPath>

#include <atomic>
#include <cstring>
#include <string>

namespace Gdiplus {

// Carries out GDI+ calls with QPainter and keeps pictures as QImages. A drawing call puts a
// short-lived GPainter on the DC, checks it together with its pointer arguments, then draws; a
// refusal is both returned and stored in status_. Bitmaps made from a size, a stream or an HBITMAP
// all end up in premultiplied ARGB, which DrawImage paints directly. Font sizes become pixels at
// construction, and both DrawString overloads settle the text length before handing over to
// drawText.
struct ImageData {
    QImage image;
};

namespace {

// Atomic, so startups racing on different threads still get different tokens.
std::atomic<int> startups{0};

// Carries alpha over, unlike the COLORREF conversion, so translucent pens and brushes blend.
QColor qc(const Color& c) { return QColor(c.GetR(), c.GetG(), c.GetB(), c.GetA()); }

// Gives a null image for a null stream or for bytes no Qt reader recognises; callers test isNull()
// to detect both.
QImage readStream(IStream* stream) {
    if (!stream) return {};
    LARGE_INTEGER zero{};
    // Rewinds first, because the caller may have left the position at the end after writing the
    // data.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        ULONG got = 0;
        // A failed read ends the loop like end of data, and whatever arrived before it is still
        // decoded. A 10000-byte stream comes in as 4096, 4096 and 1808 bytes, then a read of 0
        // stops it.
        if (FAILED(stream->Read(chunk, sizeof chunk, &got)) || got == 0) break;
        bytes.append(chunk, static_cast<qsizetype>(got));
    }
    QImage image;
    image.loadFromData(bytes);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// One template serves both WCHAR and wchar_t names. It stops at LF_FACESIZE - 1 characters to
// leave room for the terminator, and a null name gives an empty string.
template <typename Char>
void copyFamily(char* out, const Char* in) {
    size_t i = 0;
    for (; in && in[i] && i + 1 < LF_FACESIZE; ++i) out[i] = static_cast<char>(in[i]);
    out[i] = 0;
}

// Points are converted at 96 dpi, so 12 points become 16 pixels. Sizes in other units pass through
// as pixels.
REAL toPixels(REAL size, Unit unit) { return unit == UnitPoint ? size * 96.0f / 72.0f : size; }

}  // namespace

Font::Font(const WCHAR* family, REAL emSize, INT style, Unit unit) : pixels_(toPixels(emSize, unit)), style_(style) {
    copyFamily(family_, family);
}
Font::Font(const wchar_t* family, REAL emSize, INT style, Unit unit) : pixels_(toPixels(emSize, unit)), style_(style) {
    copyFamily(family_, family);
}

// The ImageData is allocated even for an empty image, so the size getters need no null check and
// report 0 by 0.
Image::Image() : data_(std::make_unique<ImageData>()) {}
Image::~Image() = default;
UINT Image::GetWidth() const { return static_cast<UINT>(data_->image.width()); }
UINT Image::GetHeight() const { return static_cast<UINT>(data_->image.height()); }
Image* Image::FromStream(IStream* stream) { return Bitmap::FromStream(stream); }

Bitmap::Bitmap(INT width, INT height) {
    if (width <= 0 || height <= 0) {
        status_ = InvalidParameter;
        return;
    }
    data_->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, so without this fill the bitmap would start with
    // random content.
    data_->image.fill(Qt::transparent);
}

Bitmap::Bitmap(IStream* stream) {
    data_->image = readStream(stream);
    // A null image has two causes, and the status separates them: data that can't be decoded, or
    // no stream at all.
    if (data_->image.isNull()) status_ = stream ? UnknownImageFormat : InvalidParameter;
}

Bitmap::Bitmap(HBITMAP bitmap, void*) {
    auto* o = kt::win32ui::gdiObject(bitmap);
    if (!o || o->type != OBJ_BITMAP) {
        status_ = InvalidParameter;
        return;
    }
    data_->image = o->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The result is a new object even when decoding fails, so the caller must check its status, and
// owns it either way.
Bitmap* Bitmap::FromStream(IStream* stream) { return new Bitmap(stream); }

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
    // An image that is null has an empty rectangle, so this test refuses every coordinate on it
    // too.
    if (!color || !data_->image.rect().contains(x, y)) return InvalidParameter;
    const QRgb p = data_->image.pixel(x, y);
    *color = Color(static_cast<BYTE>(qAlpha(p)), static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)),
                   static_cast<BYTE>(qBlue(p)));
    return Ok;
}

// Flattens onto the background, since the RGB32 result has no alpha: black at alpha 128 over white
// comes out mid-grey, and fully transparent pixels take the background colour.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) const {
    if (!out || data_->image.isNull()) return InvalidParameter;
    QImage flat(data_->image.size(), QImage::Format_RGB32);
    flat.fill(qc(background));
    QPainter p(&flat);
    p.drawImage(0, 0, data_->image);
    // The painter must finish before the image is handed on, so that makeBitmap sees completed
    // pixels.
    p.end();
    *out = kt::win32ui::makeBitmap(flat);
    return Ok;
}

Graphics::Graphics(HDC dc) : dc_(dc) {
    // Only marks the status. Drawing calls look the DC up again, so one deleted after this point
    // is refused there as well.
    if (!kt::win32ui::dcOf(dc)) status_ = InvalidParameter;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    smoothing_ = mode;
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint) { return Ok; }

namespace {
// Lives for one drawing call, so pens, brushes and hints set in one call can't leak into the next.
class GPainter {
public:
    GPainter(HDC dc, SmoothingMode mode) : p_(kt::win32ui::dcOf(dc)) {
        if (p_.ok())
            p_->setRenderHint(QPainter::Antialiasing, mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality);
    }
    bool ok() const { return p_.ok(); }
    // Goes through DcPainter's operator* to reach the QPainter itself, so callers write p->
    // directly.
    QPainter* operator->() { return &*p_; }

private:
    kt::win32ui::DcPainter p_;
};

QPen qpen(const Pen* pen) {
    QPen p(qc(pen->GetColor()), static_cast<qreal>(pen->GetWidth()));
    // Qt's default square cap would extend each end by half the pen width, 2 pixels for a width of
    // 4.
    p.setCapStyle(Qt::FlatCap);
    return p;
}
}  // namespace

Status Graphics::Clear(const Color& color) {
    GPainter p(dc_, smoothing_);
    if (!p.ok()) return status_ = InvalidParameter;
    // Source mode replaces pixels instead of blending, so clearing with a transparent colour
    // really overwrites what was there.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(p->device()->width() >= 0 ? QRect(0, 0, p->device()->width(), p->device()->height()) : QRect(), qc(color));
    return Ok;
}

Status Graphics::DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !pen) return status_ = InvalidParameter;
    QPainterPath path;
    const QRectF r(x, y, w, h);
    // Qt measures angles anticlockwise, hence the negated values: start 0, sweep 90 runs from the
    // right edge down to the bottom. Moving to the start first keeps arcTo from adding a line from
    // the path's origin.
    path.arcMoveTo(r, -start);
    path.arcTo(r, -start, -sweep);
    p->setPen(qpen(pen));
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !pen) return status_ = InvalidParameter;
    p->setPen(qpen(pen));
    p->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return Ok;
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !pen) return status_ = InvalidParameter;
    p->setPen(qpen(pen));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QRectF(x, y, w, h));
    return Ok;
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !brush) return status_ = InvalidParameter;
    // Without this the current pen would outline the shape and make it larger than the fill.
    p->setPen(Qt::NoPen);
    p->setBrush(qc(brush->GetColor()));
    p->drawEllipse(QRectF(x, y, w, h));
    return Ok;
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !pen) return status_ = InvalidParameter;
    p->setPen(qpen(pen));
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRectF(x, y, w, h));
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !brush) return status_ = InvalidParameter;
    p->fillRect(QRectF(x, y, w, h), qc(brush->GetColor()));
    return Ok;
}

Status Graphics::FillPie(const Brush* brush, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !brush) return status_ = InvalidParameter;
    p->setPen(Qt::NoPen);
    p->setBrush(qc(brush->GetColor()));
    // drawPie takes sixteenths of a degree, anticlockwise: start 90 and sweep 45 become -1440 and
    // -720.
    p->drawPie(QRectF(x, y, w, h), qRound(-start * 16), qRound(-sweep * 16));
    return Ok;
}

// Shared by both DrawString overloads; wide32 tells whether the untyped pointer holds wchar_t or
// 16-bit units. No wrap flag is set, so long lines are not broken at words.
Status Graphics::drawText(const void* text, bool wide32, INT length, const Font* font, const RectF& layout,
                          const StringFormat* format, const Brush* brush) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !text || !font || !brush) return status_ = InvalidParameter;
    QString s = wide32 ? QString::fromWCharArray(static_cast<const wchar_t*>(text), length)
                       : QString::fromUtf16(static_cast<const char16_t*>(text), length);
    LOGFONTA lf{};
    // A negative height asks for character height rather than cell height, as in GDI. Adding 0.5
    // rounds, so 13.6 gives -14.
    lf.lfHeight = -static_cast<LONG>(font->GetSizeInPixels() + 0.5f);
    lf.lfWeight = (font->GetStyle() & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (font->GetStyle() & FontStyleItalic) ? 1 : 0;
    std::memcpy(lf.lfFaceName, font->GetFamily(), LF_FACESIZE);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    QFont f = kt::win32ui::qfont(lf);
    // Sets the size again in exact pixels, at least 1 because Qt rejects a pixel size of zero or
    // less.
    f.setPixelSize(std::max(1, qRound(font->GetSizeInPixels())));
    int flags = 0;
    // A missing format means near alignment both ways, which is left and top.
    const StringAlignment h = format ? format->GetAlignment() : StringAlignmentNear;
    const StringAlignment v = format ? format->GetLineAlignment() : StringAlignmentNear;
    flags |= h == StringAlignmentCenter ? Qt::AlignHCenter : h == StringAlignmentFar ? Qt::AlignRight : Qt::AlignLeft;
    flags |= v == StringAlignmentCenter ? Qt::AlignVCenter : v == StringAlignmentFar ? Qt::AlignBottom : Qt::AlignTop;
    p->setFont(f);
    p->setPen(qc(brush->GetColor()));
    p->drawText(QRectF(layout.X, layout.Y, layout.Width, layout.Height), flags, s);
    return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush) {
    // A negative length means zero-terminated text. Null is not measured here, and drawText then
    // refuses it.
    if (text && length < 0) length = static_cast<INT>(std::char_traits<char16_t>::length(text));
    return drawText(text, false, length, font, layout, format, brush);
}

Status Graphics::DrawString(const wchar_t* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush) {
    if (text && length < 0) length = static_cast<INT>(std::wcslen(text));
    return drawText(text, true, length, font, layout, format, brush);
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    if (!image) return status_ = InvalidParameter;
    return DrawImage(image, x, y, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT w, INT h) {
    GPainter p(dc_, smoothing_);
    if (!p.ok() || !image || image->data()->image.isNull()) return status_ = InvalidParameter;
    // Matters when w and h differ from the image's own size: scaling then interpolates instead of
    // picking nearest pixels.
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(QRect(x, y, w, h), image->data()->image);
    return Ok;
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
    // Only version 1 of the interface is accepted, and on refusal the token is left untouched.
    if (!token || !input || input->GdiplusVersion != 1) return InvalidParameter;
    *token = static_cast<ULONG_PTR>(++startups);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) { --startups; }

}  // namespace Gdiplus
