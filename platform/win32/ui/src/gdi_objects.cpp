// Pens, brushes, fonts and bitmaps; stock objects; memory and window device contexts.
#include "gdi_objects.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstring>
#include <set>

namespace kt::win32ui {
namespace {

// Owns the GDI objects and device contexts behind the handles. A handle is the address of its
// object, and gdiObject and dcOf look it up in the live sets before anything follows it, so an
// unknown handle gives null. Creation adds to a set, and DeleteObject and destroyDC remove from it
// and free the memory. SelectObject stores object handles in a DC, which surfaceOf and DcPainter
// later turn into an image to paint on. System colour brushes are the exception: small numbers
// that brushColor decodes.
std::set<GdiObject*>& liveObjects() {
    static std::set<GdiObject*> s;
    return s;
}
std::set<HDC__*>& liveDcs() {
    static std::set<HDC__*> s;
    return s;
}
// Guards both live sets and the stock table, not the fields of the objects. It is not recursive,
// so gdiObject, dcOf, makeObject and stock must not be called while it is held; callers finish
// such lookups before locking.
std::mutex gdiMutex;

// Creates each stock object on first request and returns the same handle from then on. index must
// lie within the table, which GetStockObject checks for outside callers.
HGDIOBJ stock(int index) {
    static HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
    std::lock_guard lock(gdiMutex);
    if (objects[index]) return objects[index];
    GdiObject o;
    o.stock = true;
    switch (index) {
    case WHITE_BRUSH: o.type = OBJ_BRUSH; o.color = 0xFFFFFF; break;
    case LTGRAY_BRUSH: o.type = OBJ_BRUSH; o.color = 0xC0C0C0; break;
    case GRAY_BRUSH: o.type = OBJ_BRUSH; o.color = 0x808080; break;
    case DKGRAY_BRUSH: o.type = OBJ_BRUSH; o.color = 0x404040; break;
    case BLACK_BRUSH: o.type = OBJ_BRUSH; o.color = 0; break;
    case NULL_BRUSH: o.type = OBJ_BRUSH; o.brushStyle = BS_NULL; break;
    case WHITE_PEN: o.type = OBJ_PEN; o.color = 0xFFFFFF; break;
    case BLACK_PEN: o.type = OBJ_PEN; o.color = 0; break;
    case NULL_PEN: o.type = OBJ_PEN; o.penStyle = PS_NULL; break;
    case DEFAULT_GUI_FONT:
        o.type = OBJ_FONT;
        o.font.lfHeight = -11;
        o.font.lfWeight = FW_NORMAL;
        std::strcpy(o.font.lfFaceName, "Tahoma");
        break;
    // An index without a case returns null, with nothing allocated or cached.
    default: return nullptr;
    }
    auto* p = new GdiObject(std::move(o));
    // Inserted directly, because makeObject would lock gdiMutex a second time and this function
    // already holds it.
    liveObjects().insert(p);
    objects[index] = reinterpret_cast<HGDIOBJ>(p);
    return objects[index];
}

// The one-pixel monochrome bitmap every new memory DC starts with, as on Windows.
HGDIOBJ defaultBitmap() {
    // Built once and shared by the memory DCs. The stock flag makes DeleteObject leave it alone,
    // so the handle stays good for DCs created later.
    static HGDIOBJ bitmap = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(Qt::black);
        HGDIOBJ h = makeBitmap(image, true);
        gdiObject(h)->stock = true;
        return h;
    }();
    return bitmap;
}

}  // namespace

// The address is only compared with the live set, not followed. The lock ends with the lookup, so
// a caller must not use the result once the object has been deleted.
GdiObject* gdiObject(HGDIOBJ h) {
    auto* p = reinterpret_cast<GdiObject*>(h);
    std::lock_guard lock(gdiMutex);
    return liveObjects().count(p) ? p : nullptr;
}

HGDIOBJ makeObject(GdiObject o) {
    auto* p = new GdiObject(std::move(o));
    std::lock_guard lock(gdiMutex);
    liveObjects().insert(p);
    return reinterpret_cast<HGDIOBJ>(p);
}

HBITMAP makeBitmap(const QImage& image, bool mono) {
    GdiObject o;
    o.type = OBJ_BITMAP;
    // Monochrome bitmaps are stored in 32 bits as well; the mono flag alone makes transfers and
    // GetObjectA treat them as one bit deep.
    o.image = image.convertToFormat(QImage::Format_RGB32);
    o.mono = mono;
    return makeObject(std::move(o));
}

QFont qfont(const LOGFONTA& lf) {
    QFont f(QString::fromLatin1(lf.lfFaceName[0] ? lf.lfFaceName : "Tahoma"));
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::PreferMatch));
    f.setHintingPreference(QFont::PreferNoHinting);  // the same glyphs on every platform plugin
    // Zero asks for the default weight; other values are clamped to Qt's scale of 100 to 900.
    int weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 900);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    int h = lf.lfHeight;
    if (h < 0) {
        f.setPixelSize(-h);  // character height: the em square in pixels
    } else if (h > 0) {
        // Cell height: the em square scaled by the font's ascent plus descent.
        QFont probe = f;
        // Measures at 100 pixels to learn the ratio of cell to em square. If ascent plus descent
        // is 121 there, a cell height of 16 gives 1600 / 121, rounded to 13 pixels.
        probe.setPixelSize(100);
        QFontMetrics m(probe);
        f.setPixelSize(std::max(1, qRound(h * 100.0 / std::max(1, m.ascent() + m.descent()))));
    } else {
        f.setPixelSize(11);
    }
    return f;
}

std::optional<COLORREF> brushColor(HBRUSH brush) {
    auto value = reinterpret_cast<ULONG_PTR>(brush);
    // Values from 1 up are a system colour index plus one and must be caught before the handle
    // lookup: 16 means index 15, COLOR_BTNFACE. A null brush skips this and ends as no colour.
    if (value > 0 && value <= COLOR_3DLIGHT + 1) return GetSysColor(static_cast<int>(value - 1));
    GdiObject* o = gdiObject(brush);
    if (!o || o->type != OBJ_BRUSH || o->brushStyle == BS_NULL) return std::nullopt;
    return o->color;
}

HDC__* dcOf(HDC dc) {
    std::lock_guard lock(gdiMutex);
    return liveDcs().count(dc) ? dc : nullptr;
}

// Resolved anew on each call: a window DC leads to its window's backing image, a memory DC to the
// image of the selected bitmap. The pointer goes into that object, so it must not outlive the
// window or bitmap.
QImage* surfaceOf(HDC h) {
    HDC__* dc = dcOf(h);
    if (!dc) return nullptr;
    if (dc->kind == DcKind::Window) {
        Window* w = windowOrNull(dc->window);
        return w ? &w->backing : nullptr;
    }
    GdiObject* b = gdiObject(dc->bitmap);
    return b ? &b->image : nullptr;
}

DcPainter::DcPainter(HDC__* dc) {
    QImage* s = dc ? surfaceOf(dc) : nullptr;
    // Returning early leaves the painter unopened; callers find out through ok() before drawing.
    if (!s || s->isNull()) return;
    active_ = painter_.begin(s);
    if (!active_) return;
    // The clip and hints must follow begin, since a painter without a device does not accept them.
    if (dc->clipped) painter_.setClipRegion(dc->clip);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

HDC createWindowDC(HWND hwnd, const QRegion* clip) {
    auto* dc = new HDC__{DcKind::Window};
    dc->window = hwnd;
    if (clip) {
        dc->clip = *clip;
        dc->clipped = true;
    }
    dc->pen = stock(BLACK_PEN);
    dc->brush = stock(WHITE_BRUSH);
    // Sending a message can run the window's own procedure, which may call GDI functions that take
    // gdiMutex, so this happens before the lock below.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    dc->font = font ? font : stock(DEFAULT_GUI_FONT);
    std::lock_guard lock(gdiMutex);
    liveDcs().insert(dc);
    return dc;
}

void destroyDC(HDC h) {
    HDC__* dc = dcOf(h);
    if (!dc) return;
    // Gives up the DC's hold on its bitmap, so the bitmap can be deleted or selected elsewhere
    // afterwards.
    if (GdiObject* b = gdiObject(dc->bitmap)) --b->selections;
    std::lock_guard lock(gdiMutex);
    liveDcs().erase(dc);
    delete dc;
}

}  // namespace kt::win32ui

using namespace kt::win32ui;

// The range check protects the table index in stock.
HGDIOBJ WINAPI GetStockObject(int i) { return i >= 0 && i <= DEFAULT_GUI_FONT ? stock(i) : nullptr; }

HDC WINAPI CreateCompatibleDC(HDC) {
    auto* dc = new HDC__{DcKind::Memory};
    // Put in without raising its selection count, while SelectObject lowers the count on taking it
    // out. The count therefore never rises above zero, and many DCs can hold this bitmap at once.
    dc->bitmap = defaultBitmap();
    dc->pen = stock(BLACK_PEN);
    dc->brush = stock(WHITE_BRUSH);
    dc->font = stock(DEFAULT_GUI_FONT);
    std::lock_guard lock(gdiMutex);
    liveDcs().insert(dc);
    return dc;
}

BOOL WINAPI DeleteDC(HDC h) {
    HDC__* dc = dcOf(h);
    if (!dc) return FALSE;
    if (dc->kind == DcKind::Window) return FALSE;  // window DCs go back through ReleaseDC
    destroyDC(h);
    return TRUE;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC h, int cx, int cy) {
    // Zero is allowed and becomes one pixel below; negative sizes and those above 16384 are
    // refused.
    if (cx < 0 || cy < 0 || cx > 16384 || cy > 16384) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HDC__* dc = dcOf(h);
    // A memory DC that still holds its one-pixel default bitmap is monochrome, as on Windows.
    bool mono = dc && dc->kind == DcKind::Memory && gdiObject(dc->bitmap) && gdiObject(dc->bitmap)->mono;
    QImage image(std::max(cx, 1), std::max(cy, 1), QImage::Format_RGB32);
    image.fill(Qt::black);
    return makeBitmap(image, mono);
}

HBITMAP WINAPI CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || planes != 1 || (bits != 1 && bits != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (data) {
        auto* bytes = static_cast<const BYTE*>(data);
        if (bits == 1) {
            // A 17-pixel row needs two 16-bit words, so stride is 4 bytes; a 16-pixel row needs 2.
            const int stride = ((w + 15) / 16) * 2;  // monochrome rows are WORD aligned
            // The highest bit of a byte is its leftmost pixel, and a set bit becomes white.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (bytes[y * stride + x / 8] & (0x80 >> (x % 8))) image.setPixel(x, y, 0xFFFFFFFF);
        } else {
            // Rows of 32-bit data follow each other without padding. The 16384 limit keeps y * w *
            // 4 below 2^30, within an int.
            for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), bytes + y * w * 4, static_cast<size_t>(w) * 4);
        }
    }
    return makeBitmap(image, bits == 1);
}

// Returns the handle that was selected before, so the caller can put it back when done. The
// object's own type decides which slot of the DC it replaces.
HGDIOBJ WINAPI SelectObject(HDC h, HGDIOBJ obj) {
    HDC__* dc = dcOf(h);
    GdiObject* o = gdiObject(obj);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ old = nullptr;
    switch (o->type) {
    case OBJ_PEN: old = dc->pen; dc->pen = obj; break;
    case OBJ_BRUSH: old = dc->brush; dc->brush = obj; break;
    case OBJ_FONT: old = dc->font; dc->font = obj; break;
    case OBJ_BITMAP:
        if (dc->kind != DcKind::Memory) return nullptr;
        // Selecting a bitmap again into the DC that already holds it is allowed.
        if (o->selections > 0 && dc->bitmap != obj) return nullptr;  // one DC at a time
        old = dc->bitmap;
        // Lowered before the new bitmap is raised, so selecting the same one again leaves its
        // count unchanged.
        if (GdiObject* b = gdiObject(old)) --b->selections;
        dc->bitmap = obj;
        ++o->selections;
        break;
    default: return nullptr;
    }
    return old;
}

HGDIOBJ WINAPI GetCurrentObject(HDC h, UINT type) {
    HDC__* dc = dcOf(h);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
    }
}

BOOL WINAPI DeleteObject(HGDIOBJ obj) {
    GdiObject* o = gdiObject(obj);
    if (!o) return FALSE;
    // Reports success but keeps the object, since stock returns the same handle again later.
    if (o->stock) return TRUE;
    if (o->selections > 0) return FALSE;  // still selected into a DC
    std::lock_guard lock(gdiMutex);
    liveObjects().erase(o);
    delete o;
    return TRUE;
}

// Describes bitmaps and fonts; other types return 0. A null out asks for the size needed, and a
// buffer smaller than that gets nothing.
int WINAPI GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
    GdiObject* o = gdiObject(obj);
    if (!o) return 0;
    if (o->type == OBJ_BITMAP) {
        if (!out) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP b{};
        b.bmWidth = o->image.width();
        b.bmHeight = o->image.height();
        b.bmPlanes = 1;
        b.bmBitsPixel = o->mono ? 1 : 32;
        // Reports the row size of the stated depth, not of the 32-bit image: a monochrome width of
        // 17 gives 4 bytes, a colour one 68.
        b.bmWidthBytes = o->mono ? ((b.bmWidth + 15) / 16) * 2 : b.bmWidth * 4;
        std::memcpy(out, &b, sizeof b);
        return sizeof(BITMAP);
    }
    if (o->type == OBJ_FONT) {
        if (!out) return sizeof(LOGFONTA);
        if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
        std::memcpy(out, &o->font, sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    return 0;
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
    GdiObject o;
    o.type = OBJ_PEN;
    o.penStyle = style;
    // Width 0 means the thinnest line, so it becomes one pixel.
    o.penWidth = std::max(width, 1);
    o.color = color & 0xFFFFFF;
    return makeObject(std::move(o));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    GdiObject o;
    o.type = OBJ_BRUSH;
    o.color = color & 0xFFFFFF;
    return makeObject(std::move(o));
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) return nullptr;
    GdiObject o;
    o.type = OBJ_FONT;
    o.font = *lf;
    // A caller's name may fill the whole array, and qfont reads it up to its zero.
    o.font.lfFaceName[LF_FACESIZE - 1] = 0;
    return makeObject(std::move(o));
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                         DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfQuality = static_cast<BYTE>(quality);
    // lf starts zeroed and the last byte is not written, so a long name is cut and still ends in a
    // zero.
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

COLORREF WINAPI SetTextColor(HDC h, COLORREF c) {
    HDC__* dc = dcOf(h);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->textColor;
    // Dropping the top byte keeps a stored colour from ever equalling CLR_INVALID, which reports a
    // bad DC.
    dc->textColor = c & 0xFFFFFF;
    return old;
}
COLORREF WINAPI GetTextColor(HDC h) {
    HDC__* dc = dcOf(h);
    return dc ? dc->textColor : CLR_INVALID;
}
COLORREF WINAPI SetBkColor(HDC h, COLORREF c) {
    HDC__* dc = dcOf(h);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->bkColor;
    dc->bkColor = c & 0xFFFFFF;
    return old;
}
COLORREF WINAPI GetBkColor(HDC h) {
    HDC__* dc = dcOf(h);
    return dc ? dc->bkColor : CLR_INVALID;
}
int WINAPI SetBkMode(HDC h, int mode) {
    HDC__* dc = dcOf(h);
    // An unknown mode returns 0 and leaves the current one in place.
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}
int WINAPI SetStretchBltMode(HDC h, int mode) {
    HDC__* dc = dcOf(h);
    if (!dc) return 0;
    int old = dc->stretchMode;
    // transfer compares this with HALFTONE to choose smooth scaling; other values scale without
    // blending.
    dc->stretchMode = mode;
    return old;
}

// Colours are COLORREF values with blue in the high byte: 0xD77800 is blue D7, green 78, red 0. An
// index not listed gives black.
DWORD WINAPI GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_BTNFACE: return 0xF0F0F0;
    case COLOR_BTNSHADOW: return 0xA0A0A0;
    case COLOR_GRAYTEXT: return 0x6D6D6D;
    case COLOR_BTNTEXT: return 0x000000;
    case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    case COLOR_3DDKSHADOW: return 0x696969;
    case COLOR_3DLIGHT: return 0xE3E3E3;
    case COLOR_HIGHLIGHT: return 0xD77800;
    case COLOR_HIGHLIGHTTEXT: return 0xFFFFFF;
    default: return 0;
    }
}

// Makes no object: index 15 simply becomes the value 16, which brushColor turns back into the
// colour. The value is not in the live set, so SelectObject and DeleteObject refuse it and nothing
// needs freeing.
HBRUSH WINAPI GetSysColorBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(index + 1)); }
