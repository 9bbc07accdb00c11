// kestrel-widgets: a gallery of the control panel's widgets in one colour scheme: meters driven
// by a moving test level from their own thread (as the panel's meter thread drives them),
// faders, knobs, buttons, a drop-down list, labels, boxes, and page tabs with the scroll bar.
#include "gallery_dialog.h"

#include <win32ui/host.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Goes to stdout when help was asked for and to stderr after a wrong command line.
void usage(FILE* out) {
    std::fprintf(out,
                 "usage: kestrel-widgets [--scheme light|dark] [--screenshot FILE.png] [--grab-screen FILE.png]\n"
                 "                       [--run-for SECONDS]\n"
                 "       kestrel-widgets compare A.png B.png [--max-diff FRACTION]\n"
                 "  --scheme S        colour scheme: light (background 0xF0F0F0, default) or dark (0x2E3636)\n"
                 "  --screenshot F    render the gallery with fixed test levels, save it as PNG and exit\n"
                 "  --grab-screen F   show the gallery, read it back from the screen, save it and exit\n"
                 "  --run-for S       with moving meters, close the window after S seconds (0.1 to 3600)\n"
                 "  compare A B       print the fraction of pixels that differ; exit 1 above --max-diff (0.01)\n");
}

// Returns the process exit code: 0 when the images are close enough, 1 when they differ too much,
// 2 when one cannot be read.
int compare(const std::string& a, const std::string& b, double maxDiff) {
    QImage x(QString::fromStdString(a)), y(QString::fromStdString(b));
    if (x.isNull() || y.isNull()) {
        std::fprintf(stderr, "kestrel-widgets: cannot read %s\n", (x.isNull() ? a : b).c_str());
        return 2;
    }
    // Images of different sizes fail whatever the bound, as their pixels cannot be paired.
    if (x.size() != y.size()) {
        std::fprintf(stderr, "kestrel-widgets: sizes differ: %dx%d and %dx%d\n", x.width(), x.height(), y.width(), y.height());
        return 1;
    }
    // One common 32-bit format lets the rows be read as QRgb values, whatever format the files
    // were in.
    x = x.convertToFormat(QImage::Format_RGB32);
    y = y.convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        // The mask drops the top byte, which carries no colour in this format. A pixel counts
        // once, however large its difference.
        for (int col = 0; col < x.width(); ++col) differing += (p[col] & 0xFFFFFF) != (q[col] & 0xFFFFFF);
    }
    const double fraction = static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
    std::printf("%dx%d, %ld pixels differ (fraction %.5f, bound %.5f)\n", x.width(), x.height(), differing, fraction, maxDiff);
    // The bound itself still passes. At 0.01, an image of 560 by 372 has 208320 pixels, so 2083
    // may differ and 2084 fail.
    return fraction > maxDiff ? 1 : 0;
}

}  // namespace

// Reads the whole command line first, then either compares two images or shows the gallery. Errors
// in the arguments return 2.
int main(int argc, char** argv) {
    GalleryOptions options;
    std::vector<std::string> positional;
    double maxDiff = 0.01;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option of its own. At the end of the line it exits with 2.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kestrel-widgets: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--scheme") {
            const std::string s = value("--scheme");
            if (s != "light" && s != "dark") {
                std::fprintf(stderr, "kestrel-widgets: unknown colour scheme \"%s\" (light or dark)\n", s.c_str());
                return 2;
            }
            options.dark = s == "dark";
        } else if (arg == "--screenshot") {
            options.screenshot = value("--screenshot");
        } else if (arg == "--grab-screen") {
            options.grabScreen = value("--grab-screen");
        } else if (arg == "--run-for") {
            const std::string s = value("--run-for");
            char* end = nullptr;
            const double seconds = std::strtod(s.c_str(), &end);
            // The range test is written as a negated "inside", so that "nan", which strtod
            // accepts, is refused too. *end catches trailing characters such as "5s".
            if (!end || *end || !(seconds >= 0.1 && seconds <= 3600)) {
                std::fprintf(stderr, "kestrel-widgets: --run-for \"%s\" is not a time from 0.1 to 3600 seconds\n", s.c_str());
                return 2;
            }
            // 0.1 becomes 100 and 3600 becomes 3600000, which fits an int. The lower limit also
            // keeps the result off 0, which means no time limit.
            options.runForMs = static_cast<int>(seconds * 1000);
        } else if (arg == "--max-diff") {
            const std::string s = value("--max-diff");
            char* end = nullptr;
            maxDiff = std::strtod(s.c_str(), &end);
            if (!end || *end || maxDiff < 0 || maxDiff > 1) {
                std::fprintf(stderr, "kestrel-widgets: --max-diff \"%s\" is not a fraction between 0 and 1\n", s.c_str());
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kestrel-widgets: unknown option \"%s\"\n", arg.c_str());
            usage(stderr);
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (!positional.empty()) {
        // Checked after the loop, so --max-diff may stand before or after the file names.
        if (positional[0] != "compare" || positional.size() != 3) {
            std::fprintf(stderr, "kestrel-widgets: unknown command \"%s\"\n", positional[0].c_str());
            usage(stderr);
            return 2;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt reads the platform variable when the application is built, so it is set first; a
        // value already in the environment is kept.
        kt::win32ui::Application app(argc, argv);
        return compare(positional[1], positional[2], maxDiff);
    }
    // Reading back from the screen needs a real display, so offscreen is chosen just for a
    // screenshot on its own.
    const bool offscreen = !options.screenshot.empty() && options.grabScreen.empty();
    kt::win32ui::Application app(argc, argv, offscreen ? "offscreen" : nullptr);
    // Must come before DoModal, as OnInitDialog loads bitmaps and strings by their ids.
    RegisterPanelResources();
    CGalleryDialog dialog(options);
    dialog.DoModal();
    // DoModal's own result would not do: it is IDOK even after a failed capture.
    return dialog.ExitCode();
}
