// Message boxes shown to a person: a modal QMessageBox with the box's buttons.
#include "win32/message_boxes.h"

#include <windows.h>

#include <QMessageBox>
#include <QString>

#include "window_state.h"

namespace kt::win32ui {

// The callback runs the dialog modally and returns the Win32 button id, so its caller waits until
// the person has answered.
void installMessageBoxPresenter() {
    win32::setMessageBoxPresenter([](void* owner, const win32::MessageBoxRecord& box) {
        QMessageBox dialog(widgetOf(static_cast<HWND>(owner)));
        dialog.setWindowTitle(QString::fromLatin1(box.caption.c_str()));
        dialog.setText(QString::fromLatin1(box.text.c_str()));
        // The low four bits choose the buttons and the higher ones carry icon and other flags:
        // MB_YESNO with MB_ICONQUESTION is 0x24, and masking leaves 4, MB_YESNO. Any set not
        // listed gets a single OK button.
        switch (box.type & 0x0F) {
        case MB_YESNO: dialog.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MB_YESNOCANCEL:
            dialog.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MB_OKCANCEL: dialog.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        default: dialog.setStandardButtons(QMessageBox::Ok); break;
        }
        // Qt's button values differ from the Win32 ids, so they are translated; OK falls under the
        // default.
        switch (dialog.exec()) {
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Cancel: return IDCANCEL;
        default: return IDOK;
        }
    });
}

}  // namespace kt::win32ui
