// Vantoro for X11 desktops and wlroots Wayland sessions: the window and tray of app/linux over the real core.
#include "app/linux/Main.h"
#include "app/linux/RealCore.h"

#include <cstdlib>

int main(int /*argc*/, char** argv)
{
    // On a Wayland session the window stays an X11 window wherever XWayland runs: Qt would otherwise take
    // its Wayland plugin when it is installed, where a program may neither keep itself on top nor place
    // its window. Typing chooses its own way (input/linux/InputBackend.h). A platform the user set wins.
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        (void)setenv("QT_QPA_PLATFORM", "xcb", 0);
    }
    VantoroCore core;
    const CoreLink link = MakeCoreLink(core);
    // The command line is not read, as on Windows: arguments change nothing, Qt's own options included.
    return VantoroMain(1, argv, link);
}
