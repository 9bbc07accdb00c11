// kt_resgen OUT.cpp: renders the control panel's resources and writes them as byte arrays with a
// function that registers them (RegisterPanelResources). Bitmaps are .bmp files, the icon a .png,
// the About picture a JPEG. Runs offscreen; needs no fonts (the artwork is shapes only).
#include "resource_ids.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Item {
    int id;
    std::string type;  // "RT_BITMAP", "RT_GROUP_ICON" or a quoted name
    QByteArray bytes;
};

QByteArray encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// The meter face: lit segments from green through yellow to red along the panel's log scale,
// with dark gaps between segments. The face for light backgrounds has lighter gaps.
QImage meterFace(bool light) {
    const int h = kMeterFaceHeight, w = kMeterFaceWidth;
    QImage img(w, h, QImage::Format_RGB32);
    const QColor gap = light ? QColor(0x50, 0x50, 0x50) : QColor(0x16, 0x1A, 0x1A);
    img.fill(gap);
    for (int y = 0; y < h; ++y) {
        if (y % 3 == 2) continue;
        const double height = h - y;
        const double db = -(std::pow(68.0, (h - height) / h) - 1.0);
        QColor c = db > -1.0 ? QColor(0xFF, 0x30, 0x20) : db > -10.0 ? QColor(0xFF, 0xD0, 0x20) : QColor(0x30, 0xE0, 0x40);
        if (light) c = c.darker(108);
        for (int x = 1; x < w - 1; ++x) img.setPixel(x, y, c.rgb());
    }
    return img;
}

QImage led(bool on) {
    QImage img(13, 13, QImage::Format_RGB32);
    img.fill(QColor(0x2E, 0x36, 0x36));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(5, 5), 7);
    g.setColorAt(0, on ? QColor(0xB0, 0xFF, 0xA0) : QColor(0x70, 0x70, 0x70));
    g.setColorAt(1, on ? QColor(0x10, 0x90, 0x10) : QColor(0x30, 0x30, 0x30));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x0A, 0x0A, 0x0A), 1));
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    return img;
}

QImage webLink() {
    QImage img(108, 22, QImage::Format_RGB32);
    img.fill(QColor(0x2E, 0x36, 0x36));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xB5, 0xB5, 0xB5));
    p.setPen(QPen(QColor(0x0A, 0x0A, 0x0A), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 107, 21), 4, 4);
    // A small bird in flight, the maker's sign, and a globe for "web".
    QPainterPath bird;
    bird.moveTo(10, 13);
    bird.quadTo(16, 5, 22, 11);
    bird.quadTo(28, 5, 34, 13);
    bird.quadTo(28, 9, 22, 14);
    bird.quadTo(16, 9, 10, 13);
    p.setBrush(QColor(0x30, 0x38, 0x48));
    p.drawPath(bird);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x30, 0x60, 0xB0), 1.5));
    p.drawEllipse(QRectF(82, 4, 14, 14));
    p.drawLine(QPointF(82, 11), QPointF(96, 11));
    p.drawEllipse(QRectF(86.5, 4, 5, 14));
    for (int i = 0; i < 5; ++i) p.fillRect(QRectF(42 + i * 7, 10, 4, 3), QColor(0x50, 0x50, 0x50));
    return img;
}

QImage buttonFace(bool hover) {
    QImage img(24, 24, QImage::Format_RGB32);
    img.fill(hover ? QColor(0x6A, 0xA5, 0xFF) : QColor(0xAE, 0xAE, 0xAE));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1E, 0x1E, 0x1E), 1.5));
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    p.drawRect(QRectF(6.5, 4.5, 11, 15));  // a document
    p.drawLine(QPointF(9, 9), QPointF(15, 9));
    p.drawLine(QPointF(9, 12), QPointF(15, 12));
    p.drawLine(QPointF(9, 15), QPointF(13, 15));
    return img;
}

// A step button's face: a triangle pointing up or down on the button grey, or on the hover blue.
QImage arrow(bool up, bool hover) {
    const int n = kArrowFaceSize;
    QImage img(n, n, QImage::Format_RGB32);
    img.fill(hover ? QColor(0x6A, 0xA5, 0xFF) : QColor(0xD7, 0xD7, 0xD7));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    const double mid = n / 2.0, half = 5.0, top = up ? 5.5 : n - 5.5, base = up ? n - 6.0 : 6.0;
    const QPointF tri[3] = {QPointF(mid - half, base), QPointF(mid + half, base), QPointF(mid, top)};
    p.drawPolygon(tri, 3);
    return img;
}

QImage icon() {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2E, 0x36, 0x36));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    const int heights[] = {14, 22, 18, 26};
    for (int i = 0; i < 4; ++i) {
        QLinearGradient g(0, 29, 0, 3);
        g.setColorAt(0, QColor(0x30, 0xE0, 0x40));
        g.setColorAt(0.7, QColor(0xFF, 0xD0, 0x20));
        g.setColorAt(1, QColor(0xFF, 0x30, 0x20));
        p.fillRect(QRectF(6 + i * 5.5, 28 - heights[i], 4, heights[i]), g);
    }
    return img;
}

QImage aboutPicture() {
    QImage img(240, 120, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 120);
    sky.setColorAt(0, QColor(0x2E, 0x36, 0x36));
    sky.setColorAt(1, QColor(0x6A, 0xA5, 0xFF));
    p.fillRect(img.rect(), sky);
    QPainterPath hills;
    hills.moveTo(0, 120);
    hills.cubicTo(60, 70, 120, 110, 240, 80);
    hills.lineTo(240, 120);
    p.fillPath(hills, QColor(0x20, 0x28, 0x28));
    QPainterPath bird;
    bird.moveTo(120, 44);
    bird.quadTo(140, 20, 160, 40);
    bird.quadTo(180, 20, 200, 44);
    bird.quadTo(180, 32, 160, 48);
    bird.quadTo(140, 32, 120, 44);
    p.fillPath(bird, QColor(0xF0, 0xF0, 0xF0));
    return img;
}

void writeArray(FILE* out, const std::string& name, const QByteArray& bytes) {
    std::fprintf(out, "const BYTE %s[] = {", name.c_str());
    for (int i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s0x%02X,", i % 20 == 0 ? "\n    " : " ", static_cast<unsigned char>(bytes[i]));
    std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: kt_resgen OUT.cpp\n");
        return argc == 2 ? 0 : 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    std::vector<Item> items = {
        {IDB_METER_DARK, "RT_BITMAP", encode(meterFace(false), "BMP")},
        {IDB_METER_LIGHT, "RT_BITMAP", encode(meterFace(true), "BMP")},
        {IDB_LED_OFF, "RT_BITMAP", encode(led(false), "BMP")},
        {IDB_LED_ON, "RT_BITMAP", encode(led(true), "BMP")},
        {IDB_WEB_LINK, "RT_BITMAP", encode(webLink(), "BMP")},
        {IDB_BUTTON_FACE, "RT_BITMAP", encode(buttonFace(false), "BMP")},
        {IDB_BUTTON_HOVER, "RT_BITMAP", encode(buttonFace(true), "BMP")},
        {IDB_ARROW_DOWN_HOVER, "RT_BITMAP", encode(arrow(false, true), "BMP")},
        {IDB_ARROW_DOWN, "RT_BITMAP", encode(arrow(false, false), "BMP")},
        {IDB_ARROW_UP_HOVER, "RT_BITMAP", encode(arrow(true, true), "BMP")},
        {IDB_ARROW_UP, "RT_BITMAP", encode(arrow(true, false), "BMP")},
        {IDI_PANEL, "RT_GROUP_ICON", encode(icon(), "PNG")},
        {IDR_ABOUT_JPEG, "\"JPEG\"", encode(aboutPicture(), "JPEG", 90)},
    };
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "kt_resgen: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by kt_resgen: the control panel's resources. Do not edit.\n");
    std::fprintf(out, "#include \"panel_resources.h\"\n#include \"string_ids.h\"\n#include <win32ui/host.h>\n\nnamespace {\n");
    for (auto& i : items) writeArray(out, "res" + std::to_string(i.id), i.bytes);
    std::fprintf(out, "}  // namespace\n\nvoid RegisterPanelResources() {\n    HMODULE m = GetModuleHandleA(nullptr);\n");
    for (auto& i : items)
        std::fprintf(out, "    kt::win32ui::registerResource(m, %d, %s, res%d, sizeof res%d);\n", i.id, i.type.c_str(), i.id, i.id);
    std::fprintf(out, "    RegisterPanelStrings();\n");
    std::fprintf(out, "}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
