// Open and save dialogs shown to a person: a QFileDialog on the host folder of drive C:. Only
// files of the drive can be chosen; the answer is their Windows path.
#include "win32/file_dialogs.h"

#include <windows.h>

#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include "win32/system_drive.h"
#include "window_state.h"

namespace kt::win32ui {

namespace {

// "Text (*.kst)" entries for Qt, in the order of the Windows filter.
QStringList nameFilters(const win32::FileDialogRecord& box) {
    QStringList filters;
    for (const auto& [text, pattern] : box.filters) {
        QString patterns = QString::fromLatin1(pattern.c_str()).replace(';', ' ');
        filters << QString::fromLatin1(text.c_str()) + " (" + patterns + ")";
    }
    return filters;
}

}  // namespace

void installFileDialogPresenter() {
    win32::setFileDialogPresenter([](void* owner, const win32::FileDialogRecord& box) -> std::optional<std::string> {
        const std::optional<std::filesystem::path> drive = win32::systemDrive();
        if (!drive) return std::nullopt;
        const QDir root(QString::fromStdString(drive->string()));
        QFileDialog dialog(widgetOf(static_cast<HWND>(owner)), QString::fromLatin1(box.title.c_str()), root.path());
        dialog.setAcceptMode(box.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(box.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilters(nameFilters(box));
        // The dialog itself asks no questions: the Win32 side does, as the flags say.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString relative = root.relativeFilePath(dialog.selectedFiles().first());
        if (relative.startsWith("..") || QDir::isAbsolutePath(relative)) return std::nullopt;
        return "C:\\" + QString(relative).replace('/', '\\').toStdString();
    });
}

}  // namespace kt::win32ui
