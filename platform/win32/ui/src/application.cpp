// The Qt application of a program or test: fonts, the pump, grabs.
#include "host_widget.h"
#include "win32ui/host.h"

#include <QApplication>
#include <QFontDatabase>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace kt::win32ui {

namespace {
// Debian's fonts-wine folder, or $KESTREL_FONT_DIR when set.
std::string fontDir() {
    // Brings up Qt for a program that uses Win32-style windows, loads its Tahoma fonts, and offers
    // pumping and picture taking. The Application must exist before pump or the grabs are used,
    // since they rely on Qt's event system and widgets. pump drains the Qt and Win32 queues
    // together; grab renders a widget after pumping, while grabScreen waits for exposure and reads
    // the real screen.
    const char* dir = std::getenv("KESTREL_FONT_DIR");
    // A variable that is set but empty counts as unset.
    return dir && *dir ? dir : KT_TAHOMA_DIR;
}

bool registerFont(const char* file) {
    const std::string path = fontDir() + "/" + file;
    // Qt returns -1 when the file can't be loaded, and it needs the application object to exist
    // first.
    return QFontDatabase::addApplicationFont(QString::fromStdString(path)) >= 0;
}
}  // namespace

Application::Application(int& argc, char** argv, const char* platform) {
    // Qt picks its platform plugin while QApplication is being constructed, so this must come
    // first. A null platform leaves the environment as it is.
    if (platform) ::setenv("QT_QPA_PLATFORM", platform, 1);
    app_ = std::make_unique<QApplication>(argc, argv);
    installPump();
    installMessageBoxPresenter();
    installFileDialogPresenter();
    const bool regular = registerFont("tahoma.ttf");
    const bool bold = registerFont("tahomabd.ttf");
    QFont probe(QStringLiteral("Tahoma"));
    // QFontInfo reports the font Qt really matched, so a substitute family is caught even when the
    // file loaded.
    const QString family = QFontInfo(probe).family();
    tahoma_ = regular && family == QStringLiteral("Tahoma");
    if (!tahoma_)
        std::fprintf(stderr, "kestrel: font Tahoma not found in %s; text falls back to \"%s\"\n", fontDir().c_str(),
                     family.toLocal8Bit().constData());
    else if (!bold)
        std::fprintf(stderr, "kestrel: font Tahoma Bold not found in %s; bold text is synthesized\n", fontDir().c_str());
}

Application::~Application() = default;

int Application::exec() { return app_->exec(); }

void pump() {
    // The limit keeps windows that go on posting messages to each other from hanging the caller.
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pumpMessages();
        if (!messagesPending()) {
            // Delivering Qt events can queue new Win32 messages, so the queue is checked again
            // before pump returns.
            QCoreApplication::sendPostedEvents();
            if (!messagesPending()) return;
        }
    }
}

QImage grab(HWND hwnd) {
    pump();
    // Looked up after pumping, because a handled message may have destroyed the window; the result
    // is then an empty image.
    QWidget* w = kt::win32ui::widgetOf(hwnd);
    if (!w) return {};
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace kt::win32ui

namespace kt::win32ui {
QImage grabScreen(HWND hwnd, int timeoutMs) {
    QWidget* w = widgetOf(hwnd);
    if (!w) return {};
    QElapsedTimer clock;
    clock.start();
    // The time is checked between rounds, so a slow pump can overrun timeoutMs.
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && clock.elapsed() < timeoutMs) {
        pump();
        QThread::msleep(5);
    }
    if (!w->windowHandle() || !w->windowHandle()->isExposed()) return {};
    // Let the server draw what the exposure asked for before reading it back.
    for (int i = 0; i < 5; ++i) {
        pump();
        QThread::msleep(10);
    }
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    // Window id 0 means the whole screen, so the widget is cut out by its global position, along
    // with whatever covers it.
    return w->screen()->grabWindow(0, origin.x(), origin.y(), w->width(), w->height()).toImage().convertToFormat(QImage::Format_RGB32);
}
}  // namespace kt::win32ui
