// GDI objects and device contexts behind the handles. A DC draws into a QImage: the backing
// image of a window or the bitmap selected into a memory DC. Handles are checked against the
// live set, so a deleted or made-up handle is refused, not followed.
#pragma once

#include "window_state.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <optional>

namespace kt::win32ui {

struct GdiObject {
    int type = 0;  // OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP
    bool stock = false;
    COLORREF color = 0;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    int brushStyle = BS_SOLID;
    LOGFONTA font{};
    QImage image;
    bool mono = false;
    int selections = 0;  // memory DCs that hold this bitmap
};

inline QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF colorref(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

GdiObject* gdiObject(HGDIOBJ h);  // nullptr for a handle that is not a live object
HGDIOBJ makeObject(GdiObject o);
HBITMAP makeBitmap(const QImage& image, bool mono = false);
QFont qfont(const LOGFONTA& lf);
std::optional<COLORREF> brushColor(HBRUSH brush);  // nullopt for the null brush
QImage* surfaceOf(HDC dc);

enum class DcKind { Window, Memory };

}  // namespace kt::win32ui

struct HDC__ {
    kt::win32ui::DcKind kind;
    HWND window = nullptr;
    QRegion clip;
    bool clipped = false;
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = COLORONCOLOR;
    POINT pos{0, 0};
};

namespace kt::win32ui {

HDC__* dcOf(HDC dc);  // nullptr when not a live DC

// A painter on a DC's surface with the DC's clip, no anti-aliasing (GDI draws aliased).
class DcPainter {
public:
    explicit DcPainter(HDC__* dc);
    bool ok() const { return active_; }
    QPainter& operator*() { return painter_; }
    QPainter* operator->() { return &painter_; }

private:
    QPainter painter_;
    bool active_ = false;
};

}  // namespace kt::win32ui
