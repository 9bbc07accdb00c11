// Qt input to window messages. Mouse input goes to the capture window when there is one, else
// to the window under the pointer; keys go to the focus window; the wheel to the window under
// the pointer. Input is posted to the queue, as on Windows, and dispatched by the pump.
#include "host_widget.h"

#include <win32ui/host.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace kt::win32ui {

// Translates Qt events into posted window messages. Mouse buttons and moves share mouseMessage,
// which goes through screen coordinates to find the target and then into that target's client
// coordinates. Keys pass through virtualKey and are recorded with noteKey before posting. Handlers
// check hwnd_, which forget() clears, so events reaching a widget whose window is gone are
// dropped.
void noteKey(int vk, bool down);

namespace {

WPARAM mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
    if (mods & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

// Returns 0 for keys without a mapping, and callers then post no key message. Digits and capital
// letters pass through because Qt and Windows both use their ASCII codes, such as 0x41 for A.
int virtualKey(int key) {
    switch (key) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    default:
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return key;
        return 0;
    }
}

}  // namespace

HostWidget::HostWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAcceptDrops(true);  // dragEnterEvent decides by the window's style
    setFocusPolicy(Qt::ClickFocus);
    // The backing image supplies the pixels, so Qt needn't erase the widget first, which would
    // flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void HostWidget::paintEvent(QPaintEvent*) {
    Window* w = windowOrNull(hwnd_);
    if (!w) return;
    QPainter p(this);
    p.drawImage(0, 0, w->backing);
}

void HostWidget::mouseMessage(QMouseEvent* e, UINT message) {
    if (!hwnd_) return;
    // The event position is relative to this widget, but the target may be another window, so
    // screen coordinates serve as the common ground.
    POINT screen{static_cast<LONG>(e->position().x()), static_cast<LONG>(e->position().y())};
    ClientToScreen(hwnd_, &screen);
    HWND target = GetCapture();
    if (!target) target = windowAtScreen(topLevelOf(hwnd_), screen);
    if (!target) target = hwnd_;
    if (!IsWindowEnabled(target)) return;
    POINT client = screen;
    ScreenToClient(target, &client);
    if (message == WM_MOUSEMOVE) mouseEnteredWindow(target);
    // Sent rather than posted, so the target can set its cursor before the mouse message is
    // queued. It is skipped during capture.
    if (!GetCapture()) SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(1, message));
    Qt::MouseButtons buttons = e->buttons();
    // With capture the pointer may lie outside the target, giving negative coordinates such as -5,
    // so receivers must read the packed halves as signed. On a release, Qt's buttons() no longer
    // includes the released button.
    PostMessageA(target, message, mouseKeys(buttons, e->modifiers()), MAKELPARAM(client.x, client.y));
}

void HostWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) mouseMessage(e, WM_LBUTTONDOWN);
    else if (e->button() == Qt::RightButton) mouseMessage(e, WM_RBUTTONDOWN);
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) mouseMessage(e, WM_LBUTTONUP);
    else if (e->button() == Qt::RightButton) mouseMessage(e, WM_RBUTTONUP);
}

// Qt delivers this event in place of the second press, so a button-down of some kind must be
// posted here or the click would be lost.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    Window* w = windowOrNull(hwnd_);
    // Without CS_DBLCLKS the second click arrives as a plain button-down, as on Windows.
    mouseMessage(e, w && (w->classStyle & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
}

void HostWidget::mouseMoveEvent(QMouseEvent* e) { mouseMessage(e, WM_MOUSEMOVE); }

void HostWidget::wheelEvent(QWheelEvent* e) {
    if (!hwnd_) return;
    POINT screen{static_cast<LONG>(e->position().x()), static_cast<LONG>(e->position().y())};
    ClientToScreen(hwnd_, &screen);
    HWND target = windowAtScreen(topLevelOf(hwnd_), screen);
    if (!target || !IsWindowEnabled(target)) return;
    // Qt reports 120 for one ordinary wheel notch, the same as WHEEL_DELTA, so no scaling is
    // needed. The position stays in screen coordinates, as WM_MOUSEWHEEL expects.
    const int delta = e->angleDelta().y();
    PostMessageA(target, WM_MOUSEWHEEL, MAKEWPARAM(mouseKeys(e->buttons(), e->modifiers()), delta),
                 MAKELPARAM(screen.x, screen.y));
}

void HostWidget::keyPressEvent(QKeyEvent* e) {
    if (!hwnd_) return;
    HWND target = GetFocus() ? GetFocus() : hwnd_;
    const int vk = virtualKey(e->key());
    if (vk) {
        noteKey(vk, true);
        // Bit 30 marks a key that was already down, which is how receivers tell auto-repeat from a
        // first press; the low 1 is the repeat count.
        PostMessageA(target, WM_KEYDOWN, static_cast<WPARAM>(vk), e->isAutoRepeat() ? 0x40000001 : 1);
    }
    // Control characters below 0x20 post no WM_CHAR, so Enter, Tab and Escape arrive as WM_KEYDOWN
    // alone.
    if (!e->text().isEmpty() && e->text()[0].unicode() < 0x80 && e->text()[0].unicode() >= 0x20)
        PostMessageA(target, WM_CHAR, e->text()[0].unicode(), 1);
}

void HostWidget::keyReleaseEvent(QKeyEvent* e) {
    if (!hwnd_) return;
    HWND target = GetFocus() ? GetFocus() : hwnd_;
    if (const int vk = virtualKey(e->key())) {
        noteKey(vk, false);
        // Bits 30 and 31 say the key was down and is now being released, as WM_KEYUP requires.
        PostMessageA(target, WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001));
    }
}

void HostWidget::leaveEvent(QEvent*) {
    if (hwnd_) mouseLeftWidget(hwnd_);
}

void HostWidget::closeEvent(QCloseEvent* e) {
    // Refusing the event keeps Qt from closing the widget; the window decides when it handles
    // WM_CLOSE.
    e->ignore();
    if (hwnd_) PostMessageA(hwnd_, WM_CLOSE, 0, 0);
}

namespace {
// Climbs the parent chain, so a child inside an accepting window accepts files too.
bool acceptsFiles(HWND hwnd) {
    for (HWND h = hwnd; h; h = GetParent(h))
        if (GetWindowLongPtrA(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) return true;
    return false;
}
}  // namespace

// Qt delivers a drop only if the drag was accepted here.
void HostWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (hwnd_ && event->mimeData()->hasUrls() && acceptsFiles(hwnd_)) event->acceptProposedAction();
}

void HostWidget::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    // Links that aren't local files are skipped, so the list can be shorter than the drop, or
    // empty.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toLocal8Bit().toStdString());
    const QPoint at = event->position().toPoint();
    if (hwnd_ && dropFiles(hwnd_, paths, POINT{at.x(), at.y()})) event->acceptProposedAction();
}

}  // namespace kt::win32ui
