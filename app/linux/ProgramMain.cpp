// Vantoro for X11 desktops and wlroots Wayland sessions: the window and tray of app/linux over the real core.
// The window system is chosen in VantoroMain (X11 wherever it is there); typing chooses its own way
// (input/linux/InputBackend.h).
#include "app/linux/Main.h"
#include "app/linux/RealCore.h"

int main(int /*argc*/, char** argv)
{
    VantoroCore core;
    const CoreLink link = MakeCoreLink(core);
    // The command line is not read, as on Windows: arguments change nothing, Qt's own options included.
    return VantoroMain(1, argv, link);
}
