// The Qt widget of one window: it shows the window's backing image and turns Qt's mouse, key,
// wheel, enter/leave and file-drop events into the window messages of the layer's input path.
#pragma once

#include "window_state.h"

#include <QWidget>

namespace kt::win32ui {

class HostWidget : public QWidget {
public:
    HostWidget(HWND hwnd, QWidget* parent);
    HWND hwnd() const { return hwnd_; }
    void forget() { hwnd_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Files dragged from the desktop: taken where a window accepts files (WS_EX_ACCEPTFILES).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void mouseMessage(QMouseEvent* event, UINT message);
    HWND hwnd_;
};

}  // namespace kt::win32ui
