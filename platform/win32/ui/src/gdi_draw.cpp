// GDI drawing: fills, frames, shapes with the selected pen and brush, lines from the current
// position (the end point is not drawn), pixels, text with DrawText's format flags, and block
// transfers with the colour/monochrome conversions and raster operations the controls use.
#include "gdi_objects.h"

#include <QFontMetrics>
#include <QPen>
#include <QPolygon>

#include <algorithm>

namespace kt::win32ui {
namespace {

// Draws on the image behind a device context. A typical call resolves its HDC with dcOf, opens a
// DcPainter on the surface, turns the selected pen, brush or font into Qt's and paints; a painter
// that is not ok ends the call with its failure value. Windows rectangles exclude their right and
// bottom edges, so sizes are adjusted for Qt on the way. BitBlt and StretchBlt share transfer,
// which converts between colour and monochrome, scales, and then combines the pixels.
bool applyPen(QPainter& p, HDC__* dc) {
    GdiObject* o = gdiObject(dc->pen);
    if (!o || o->penStyle == PS_NULL) {
        p.setPen(Qt::NoPen);
        return false;
    }
    QPen pen(qcolor(o->color), o->penWidth);
    pen.setStyle(o->penStyle == PS_DASH ? Qt::DashLine : o->penStyle == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    return true;
}

// A brush without a colour, such as NULL_BRUSH, leaves the inside of the shape untouched.
void applyBrush(QPainter& p, HDC__* dc) {
    if (auto c = brushColor(dc->brush)) p.setBrush(qcolor(*c));
    else p.setBrush(Qt::NoBrush);
}

// Falls back to a height of -11, an 11-pixel em square, when the DC's font handle is no longer
// live.
QFont dcFont(HDC__* dc) {
    GdiObject* o = gdiObject(dc->font);
    LOGFONTA lf{};
    if (o && o->type == OBJ_FONT) lf = o->font;
    else lf.lfHeight = -11;
    return qfont(lf);
}

QString withoutPrefixes(const QString& s) {
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        // Skips the marker and keeps the character after it: "&File" becomes "File" and "A && B"
        // becomes "A & B". A lone '&' at the end has nothing to mark and stays.
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// Source pixels of a block transfer in the destination's colour model.
QImage sourcePixels(HDC__* dst, HDC__* src, int sx, int sy, int sw, int sh) {
    // The caller has already checked that the source has a surface.
    QImage* s = surfaceOf(src);
    // A separate copy, so the conversions below leave the source as it was, and a transfer within
    // one surface reads its block before writing over it.
    QImage part = s->copy(sx, sy, sw, sh);
    GdiObject* sb = src->kind == DcKind::Memory ? gdiObject(src->bitmap) : nullptr;
    GdiObject* db = dst->kind == DcKind::Memory ? gdiObject(dst->bitmap) : nullptr;
    // A window DC counts as colour. When both sides are of the same kind, the pixels pass through
    // unchanged.
    const bool srcMono = sb && sb->mono, dstMono = db && db->mono;
    if (!srcMono && dstMono) {
        // Colour to monochrome: the source's background colour becomes white, all else black.
        const QRgb key = qcolor(src->bkColor).rgb() & 0xFFFFFF;
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            // The mask drops the alpha byte, so only red, green and blue decide the match.
            for (int x = 0; x < part.width(); ++x) line[x] = (line[x] & 0xFFFFFF) == key ? 0xFFFFFFFF : 0xFF000000;
        }
    } else if (srcMono && !dstMono) {
        // Monochrome to colour: white takes the destination's background colour, black its text colour.
        const QRgb white = qcolor(dst->bkColor).rgb(), black = qcolor(dst->textColor).rgb();
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) line[x] = (line[x] & 0xFFFFFF) ? white : black;
        }
    }
    return part;
}

// Order matters here: operations without a source come first, then the colour conversion, then
// scaling, then the raster operation. An empty destination block on a live DC succeeds with
// nothing drawn.
BOOL transfer(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
    HDC__* dst = dcOf(hdst);
    if (!dst || w <= 0 || h <= 0) return dst != nullptr;
    DcPainter p(dst);
    if (!p.ok()) return FALSE;
    // These three need no source, so they are finished before hsrc is looked at and a null source
    // DC is accepted.
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
        QColor c = rop == BLACKNESS ? QColor(Qt::black) : rop == WHITENESS ? QColor(Qt::white)
                                                                             : qcolor(brushColor(dst->brush).value_or(0));
        p->fillRect(QRect(x, y, w, h), c);
        return TRUE;
    }
    HDC__* src = dcOf(hsrc);
    if (!src || !surfaceOf(src)) return FALSE;
    QImage part = sourcePixels(dst, src, sx, sy, sw, sh);
    // Scaling follows the conversion because smooth scaling blends neighbouring pixels; blended
    // colours would no longer equal the background colour that the monochrome conversion looks
    // for.
    if (sw != w || sh != h)
        part = part.scaled(std::abs(w), std::abs(h), Qt::IgnoreAspectRatio,
                           dst->stretchMode == HALFTONE ? Qt::SmoothTransformation : Qt::FastTransformation);
    // The painter lives for this call alone, so the mode does not leak into later drawing.
    switch (rop) {
    case SRCCOPY: p->setCompositionMode(QPainter::CompositionMode_Source); break;
    case SRCAND: p->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCPAINT: p->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCINVERT: p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case NOTSRCCOPY: p->setCompositionMode(QPainter::RasterOp_NotSource); break;
    // An unsupported operation fails before a pixel is changed.
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    p->drawImage(x, y, part);
    return TRUE;
}

}  // namespace
}  // namespace kt::win32ui

using namespace kt::win32ui;

// The brush may be a real handle or a system colour index plus one; brushColor resolves both.
// Right and bottom are excluded, so a rectangle from 10 to 20 fills pixels 10 to 19.
int WINAPI FillRect(HDC h, const RECT* rc, HBRUSH brush) {
    HDC__* dc = dcOf(h);
    auto c = brushColor(brush);
    if (!dc || !rc) return 0;
    // Having no colour to paint with counts as success here, whereas FrameRect returns 0 for it.
    if (!c) return 1;
    DcPainter p(dc);
    if (!p.ok()) return 0;
    p->fillRect(QRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top), qcolor(*c));
    return 1;
}

// Draws four one-pixel strips just inside the edges. For a rectangle from 0 to 10 the right strip
// is column 9, since column 10 is already outside.
int WINAPI FrameRect(HDC h, const RECT* rc, HBRUSH brush) {
    HDC__* dc = dcOf(h);
    auto c = brushColor(brush);
    if (!dc || !rc || !c) return 0;
    DcPainter p(dc);
    if (!p.ok()) return 0;
    const QColor col = qcolor(*c);
    const int w = rc->right - rc->left, hh = rc->bottom - rc->top;
    p->fillRect(QRect(rc->left, rc->top, w, 1), col);
    p->fillRect(QRect(rc->left, rc->bottom - 1, w, 1), col);
    p->fillRect(QRect(rc->left, rc->top, 1, hh), col);
    p->fillRect(QRect(rc->right - 1, rc->top, 1, hh), col);
    return 1;
}

BOOL WINAPI Rectangle(HDC h, int l, int t, int r, int b) {
    HDC__* dc = dcOf(h);
    // The painter is not ok for a null dc, so dc is dereferenced only after the check below.
    DcPainter p(dc);
    if (!p.ok()) return FALSE;
    if (!applyPen(*p, dc)) {
        // Without a pen the shape loses its last row and column: 0 to 10 fills pixels 0 to 8.
        if (auto c = brushColor(dc->brush)) p->fillRect(QRect(l, t, r - l - 1, b - t - 1), qcolor(*c));
        return TRUE;
    }
    applyBrush(*p, dc);
    // Qt's one-pixel outline reaches one pixel past the given size, so 9 by 9 covers pixels 0 to
    // 9, as a GDI rectangle from 0 to 10 does.
    p->drawRect(QRect(l, t, r - l - 1, b - t - 1));
    return TRUE;
}

BOOL WINAPI RoundRect(HDC h, int l, int t, int r, int b, int w, int hh) {
    HDC__* dc = dcOf(h);
    DcPainter p(dc);
    if (!p.ok()) return FALSE;
    applyPen(*p, dc);
    applyBrush(*p, dc);
    // w and hh are the full width and height of the corner ellipse, while Qt takes radii: a width
    // of 8 gives a radius of 4.
    p->drawRoundedRect(QRectF(l, t, r - l - 1, b - t - 1), w / 2.0, hh / 2.0);
    return TRUE;
}

BOOL WINAPI Ellipse(HDC h, int l, int t, int r, int b) {
    HDC__* dc = dcOf(h);
    DcPainter p(dc);
    if (!p.ok()) return FALSE;
    applyPen(*p, dc);
    applyBrush(*p, dc);
    p->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
    return TRUE;
}

BOOL WINAPI Polygon(HDC h, const POINT* pts, int n) {
    HDC__* dc = dcOf(h);
    if (!pts || n < 2) return FALSE;
    DcPainter p(dc);
    if (!p.ok()) return FALSE;
    applyPen(*p, dc);
    applyBrush(*p, dc);
    QPolygon poly;
    for (int i = 0; i < n; ++i) poly << QPoint(pts[i].x, pts[i].y);
    // Qt joins the last point to the first, so callers need not repeat it.
    p->drawPolygon(poly);
    return TRUE;
}

BOOL WINAPI MoveToEx(HDC h, int x, int y, LPPOINT old) {
    HDC__* dc = dcOf(h);
    if (!dc) return FALSE;
    if (old) *old = dc->pos;
    dc->pos = {x, y};
    return TRUE;
}

BOOL WINAPI LineTo(HDC h, int x, int y) {
    HDC__* dc = dcOf(h);
    DcPainter p(dc);
    if (!p.ok()) return FALSE;
    QPoint a(dc->pos.x, dc->pos.y), b(x, y);
    // The position moves before the pen is checked, so a line with a null pen still sets the start
    // of the next one.
    dc->pos = {x, y};
    if (!applyPen(*p, dc) || a == b) return TRUE;
    // GDI leaves the last pixel out; Qt draws it, so stop one step short.
    const int dx = (b.x() > a.x()) - (b.x() < a.x()), dy = (b.y() > a.y()) - (b.y() < a.y());
    // A horizontal line from 0 to 10 is passed to Qt as 0 to 9, and a vertical one from 10 up to 0
    // ends at 1.
    const QPoint end = (a.x() == b.x() || a.y() == b.y()) ? b - QPoint(dx, dy) : b;
    p->drawLine(a, end);
    return TRUE;
}

COLORREF WINAPI SetPixel(HDC h, int x, int y, COLORREF c) {
    QImage* s = surfaceOf(h);
    if (!s || !s->rect().contains(x, y)) return CLR_INVALID;
    // COLORREF keeps red in the low byte and QRgb keeps blue there, so the value has to go through
    // qcolor; GetPixel converts back with colorref.
    s->setPixel(x, y, qcolor(c).rgb());
    return c & 0xFFFFFF;
}

COLORREF WINAPI GetPixel(HDC h, int x, int y) {
    QImage* s = surfaceOf(h);
    if (!s || !s->rect().contains(x, y)) return CLR_INVALID;
    return colorref(s->pixel(x, y));
}

// Measures first and paints afterwards, returning the height of the text. With DT_CALCRECT it
// stops after measuring, before a painter is opened, so no surface is needed.
int WINAPI DrawTextA(HDC h, LPCSTR text, int count, LPRECT rc, UINT format) {
    HDC__* dc = dcOf(h);
    if (!dc || !text || !rc) return 0;
    // A negative count means the text ends at its zero.
    QString s = QString::fromLocal8Bit(text, count < 0 ? -1 : count);
    if (!(format & DT_NOPREFIX)) s = withoutPrefixes(s);
    const QFont font = dcFont(dc);
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    // Vertical centring and bottom alignment apply to single-line text alone; other text starts at
    // the top and may wrap.
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    QRect area(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    QFontMetrics metrics(font);
    QRect bounds = metrics.boundingRect(area, flags, s);
    if (format & DT_CALCRECT) {
        // The top left corner stays fixed: with left 10 and a measured width of 60, right becomes
        // 70.
        rc->right = rc->left + bounds.width();
        rc->bottom = rc->top + bounds.height();
        return bounds.height();
    }
    DcPainter p(dc);
    if (!p.ok()) return 0;
    // Intersecting keeps the DC's own clip region in force; without one, the text rectangle
    // becomes the whole clip.
    if (!(format & DT_NOCLIP)) p->setClipRect(area, dc->clipped ? Qt::IntersectClip : Qt::ReplaceClip);
    // Fills behind the measured text, not the whole rectangle.
    if (dc->bkMode == OPAQUE) p->fillRect(bounds, qcolor(dc->bkColor));
    p->setFont(font);
    p->setPen(qcolor(dc->textColor));
    p->drawText(area, flags, s);
    return bounds.height();
}

BOOL WINAPI TextOutA(HDC h, int x, int y, LPCSTR text, int count) {
    HDC__* dc = dcOf(h);
    if (!dc || !text) return FALSE;
    QString s = QString::fromLocal8Bit(text, count);
    const QFont font = dcFont(dc);
    QFontMetrics m(font);
    DcPainter p(dc);
    if (!p.ok()) return FALSE;
    if (dc->bkMode == OPAQUE) p->fillRect(QRect(x, y, m.horizontalAdvance(s), m.height()), qcolor(dc->bkColor));
    p->setFont(font);
    p->setPen(qcolor(dc->textColor));
    // y is the top of the text, but Qt expects the baseline: y 20 with an ascent of 11 draws at
    // 31.
    p->drawText(x, y + m.ascent(), s);
    return TRUE;
}

BOOL WINAPI GetTextExtentPoint32A(HDC h, LPCSTR text, int count, LPSIZE size) {
    HDC__* dc = dcOf(h);
    if (!dc || !text || !size) return FALSE;
    QFontMetrics m(dcFont(dc));
    // The same font and advance that TextOutA uses, so the measured width matches the background
    // it fills.
    size->cx = m.horizontalAdvance(QString::fromLocal8Bit(text, count));
    size->cy = m.height();
    return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC h, LPTEXTMETRIC tm) {
    HDC__* dc = dcOf(h);
    if (!dc || !tm) return FALSE;
    const QFont f = dcFont(dc);
    QFontMetrics m(f);
    *tm = TEXTMETRICA{};
    tm->tmHeight = m.height();
    tm->tmAscent = m.ascent();
    tm->tmDescent = m.descent();
    // The part of the line height beyond the em square: height 16 with a 13-pixel font gives 3.
    // pixelSize is valid because qfont sets the size in pixels on each path.
    tm->tmInternalLeading = m.height() - f.pixelSize();
    tm->tmExternalLeading = m.leading();
    tm->tmAveCharWidth = m.averageCharWidth();
    tm->tmMaxCharWidth = m.maxWidth();
    tm->tmWeight = f.weight();
    return TRUE;
}

BOOL WINAPI BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    // Equal source and destination sizes, so transfer skips its scaling step.
    return transfer(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL WINAPI StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    if (sw <= 0 || sh <= 0) return FALSE;
    return transfer(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

BOOL WINAPI DrawIconEx(HDC h, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
    const QImage* image = iconImage(icon);
    HDC__* dc = dcOf(h);
    if (!image || !dc) return FALSE;
    DcPainter p(dc);
    if (!p.ok()) return FALSE;
    // A size of zero or less means the image's own size, which is what DrawIcon asks for by
    // passing zeros.
    if (cx <= 0) cx = image->width();
    if (cy <= 0) cy = image->height();
    p->drawImage(QRect(x, y, cx, cy), *image);
    return TRUE;
}

BOOL WINAPI DrawIcon(HDC h, int x, int y, HICON icon) { return DrawIconEx(h, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }
