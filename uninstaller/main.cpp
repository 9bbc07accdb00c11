// KestrelUninstaller: the application object on the window layer. Any argument starts the
// procedure at once. The program works on the registry store and drive C: of the environment
// ($KESTREL_REGISTRY, $KESTREL_SYSTEM_DRIVE); with no machine attached, devices are removed from
// the registry alone and a reboot cannot be requested.
#include "uninstaller_app.h"

#include "win32ui/host.h"

int main(int argc, char** argv) {
    kt::win32ui::Application qt(argc, argv);
    CKestrelUninstallerApp app(argc - 1);
    if (app.InitInstance()) {
        return qt.exec();
    }
    return app.ExitInstance();
}
