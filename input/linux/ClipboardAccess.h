// What typing through the desktop portal needs of the X11 clipboard beyond input/Injection.h: the text
// the user had there, to put back after a paste, and knowing that the compositor took up a new text
// before Ctrl+V goes out (on a Wayland session XWayland's clipboard reaches Wayland windows through the
// compositor, which asks the new owner for its list of targets first). Internal to input/linux.
#pragma once

#include "input/Injection.h"

#include <chrono>
#include <optional>
#include <string>

// Waits up to wait for a program to have asked this program's clipboard owner for the list of targets
// of the text it set last; true when one has.
[[nodiscard]] bool WaitClipboardOffered(std::chrono::milliseconds wait);

// Whether the reads of the text set last tell PasteTargetBusy that its paste was read (the default).
// Off from setting a text until its paste goes out: a Wayland compositor, and a clipboard manager,
// copy a new text at once, which is not the paste.
void CountClipboardReads(bool count);
// True once the program a paste went to has read the text this program put on the clipboard for it.
[[nodiscard]] bool PasteWasRead(PasteTarget target);

// The CLIPBOARD selection's text as UTF-8, read through an X connection of its own; nullopt when there
// is no X display, no owner, no text (an image, files) or no answer within wait. A text sent in pieces
// (INCR, above some 256 KiB) is not read either.
[[nodiscard]] std::optional<std::string> ReadClipboardText(std::chrono::milliseconds wait);
