/*
 * Puts the real server, input thread, settings file and desktop entries behind the callbacks of a
 * CoreLink, which is how the window reaches them. A text, key or pointer request waits in the
 * server's queue until its window message arrives; HandleInput then pops it, turns it into an
 * InputJob and enqueues it on the executor, whose results come back through popInputDone. The
 * callbacks share one VantoroCore by reference: attachWindow has to run before server and executor
 * exist, and at shutdown endInput goes before stopServer. Outside that span the pointers are null,
 * so the callbacks that use them test them first.
 */
#include "app/linux/RealCore.h"

#include "app/AppIds.h"
#include "app/LanAddress.h"
#include "app/TextConvert.h"
#include "app/linux/MainWindow.h"
#include "input/InputExecutor.h"
#include "input/linux/Injection.h"
#include "server/SimpleHttpServer.h"
#include "settings/RunAtStartup.h"
#include "settings/VantoroConfig.h"
#include "settings/linux/DesktopEntry.h"
#include "settings/linux/ExecutablePath.h"
#include "settings/linux/MenuEntry.h"
#include "settings/linux/SettingsWritable.h"

#include <QFile>

#include <utility>
#include <vector>

namespace {

// One text, key or pointer request from the server's queue to the input thread, in the order they
// arrived; a text's mode is read from the window now, so a click on the other mode changes the very
// next text.
void HandleInput(VantoroCore& core, int message)
{
    if (core.server == nullptr || core.executor == nullptr) {
        return; // closing: nothing is typed any more
    }
    InputJob job;
    switch (message) {
    case WM_APP_INPUT_TEXT: {
        QueuedText queued;
        // The message says only which queue to look in. That queue may have been emptied since it
        // was posted, by dropQueuedInput for example, and then no job is made.
        if (!core.server->PopText(queued)) {
            return;
        }
        job.kind = InputJobKind::Text;
        job.text = Utf8ToWide(queued.text);
        job.isPrivate = queued.isPrivate;
        // Without a window the text is typed, as with mode 0.
        job.viaClipboard = core.window != nullptr && CurrentTransmissionMode(*core.window) != 0;
        break;
    }
    case WM_APP_INPUT_KEY: {
        KeyPress press;
        if (!core.server->PopKey(press)) {
            return;
        }
        job.kind = InputJobKind::Key;
        job.virtualKey = press.virtualKey;
        job.modifiers = press.modifiers;
        job.repeat = press.repeat;
        break;
    }
    case WM_APP_INPUT_POINTER:
        job.kind = InputJobKind::Pointer;
        // Pops straight into the job, which takes a whole batch of events at once.
        if (!core.server->PopPointer(job.pointer)) {
            return;
        }
        break;
    default:
        return;
    }
    core.executor->Enqueue(std::move(job));
}

// Pops each queue until it is empty and counts what is thrown away. Texts "abc" and "de" give
// texts 2 and units 5; pointer batches of 3 and 2 events give pointerEvents 5, not 2.
DroppedInput DropQueuedInput(CSimpleHttpServer& server)
{
    DroppedInput dropped;
    std::string text;
    while (server.PopText(text)) {
        ++dropped.texts;
        dropped.units += Utf8ToWide(text).size();
    }
    KeyPress key;
    while (server.PopKey(key)) {
        ++dropped.keys;
    }
    std::vector<PointerEvent> events;
    while (server.PopPointer(events)) {
        dropped.pointerEvents += events.size();
    }
    return dropped;
}

} // namespace

// Defined here because the header only forward-declares the server and executor classes, and
// unique_ptr needs the complete types to destroy them. Members go in reverse order, the executor
// before the server.
VantoroCore::VantoroCore() = default;
VantoroCore::~VantoroCore() = default;

std::wstring InputSessionNotice()
{
    // The yes or no is dropped: the text can be filled in when typing works too, and
    // InputSessionNoticeIsProblem tells the two apart.
    std::string why;
    (void)CanInjectInput(why);
    return Utf8ToWide(why);
}

bool InputSessionNoticeIsProblem()
{
    return InputNoticeIsProblem();
}

CoreLink MakeCoreLink(VantoroCore& core)
{
    CoreLink link;
    // The executor gets the window at once, the server only when startServer passes it to Start.
    link.attachWindow = [&core](MainWindow& window) {
        core.window = &window;
        core.server = std::make_unique<CSimpleHttpServer>();
        core.executor = std::make_unique<CInputExecutor>(&window);
    };

    link.readServer = [&core] {
        ServerView view;
        if (const CSimpleHttpServer* server = core.server.get()) {
            // The state at this moment, which may already be past the one a queued status message
            // announces; OnServerStateChanged uses both.
            view.state = server->GetState();
            view.port = server->GetPort();
            view.token = server->GetToken();
            view.keyText = server->GetKeyText();
            view.errorText = server->GetLastErrorText();
        }
        return view;
    };
    link.lanAddress = [] { return GetLanIPv4Address(); };
    link.popLog = [&core](std::string& line) { return core.server != nullptr && core.server->PopLog(line); };
    link.readTyping = [&core] { return core.executor != nullptr ? core.executor->Progress() : TypingProgress{}; };
    link.popInputDone = [&core](InputDone& done) {
        InputJobResult result;
        // False ends the caller's reading and leaves done untouched.
        if (core.executor == nullptr || !core.executor->PopResult(result)) {
            return false;
        }
        done.isText = result.kind == InputJobKind::Text;
        done.text = std::move(result.text);
        done.viaClipboard = result.viaClipboard;
        done.isPrivate = result.isPrivate;
        done.releasedButtons = HeldButtonNames(result.releasedButtons);
        return true;
    };
    link.sessionNotice = [] { return InputSessionNotice(); };
    link.sessionNoticeIsProblem = [] { return InputSessionNoticeIsProblem(); };

    link.startServer = [&core](int port, const std::wstring& webRoot, bool plainRequests) {
        if (core.server != nullptr && core.window != nullptr) {
            (void)core.server->Start(core.window, port, webRoot, ServerOptions{plainRequests});
        }
    };
    link.stopServer = [&core] {
        if (core.server == nullptr) {
            return;
        }
        core.server->Stop();
        // At shutdown the server goes with the window: its last notification must find the window.
        if (core.closing) {
            // Freed only when closing. After an ordinary stop the object stays, so that
            // startServer can start it again and popLog can still read its lines.
            core.server.reset();
        }
    };
    // Reaches only jobs already handed to the executor; dropQueuedInput covers those still in the
    // server's queues.
    link.cancelTyping = [&core] { return core.executor != nullptr ? core.executor->CancelAll() : DroppedInput{}; };
    link.dropQueuedInput = [&core] {
        return core.server != nullptr ? DropQueuedInput(*core.server) : DroppedInput{};
    };
    link.endPointerInput = [&core] {
        const std::uint8_t released = core.executor != nullptr ? core.executor->DropPointerInput() : 0;
        // Those the window has not taken from the server yet: their messages then find the queue empty.
        if (core.server != nullptr) {
            std::vector<PointerEvent> events;
            while (core.server->PopPointer(events)) {
            }
        }
        return HeldButtonNames(released);
    };
    link.handleInput = [&core](int message) { HandleInput(core, message); };
    link.endInput = [&core] {
        // Set before any stopServer call of the shutdown, which frees the server only when it
        // finds this true. From the reset on, HandleInput returns early.
        core.closing = true;
        core.executor.reset();
    };

    link.loadSettings = [](CVantoroConfig& config, const std::filesystem::path& file) {
        g_settingsPath = file;
        (void)config.LoadSettings(); // on failure every field keeps its default
        SetPortalRestoreToken(config.portal_restore_token);
    };
    link.saveSettings = [](const CVantoroConfig& config) {
        // The portal's token changes with each session it restores: the one saved is the newest.
        CVantoroConfig saved = config;
        // Written into a copy because config is const here; the window's own object keeps the
        // token it had.
        saved.portal_restore_token = PortalRestoreToken();
        (void)saved.SaveSettings();
    };
    link.settingsNotice = []() -> std::wstring {
        if (CanReplaceFile(g_settingsPath)) {
            return {};
        }
        const std::string folder = g_settingsPath.parent_path().string();
        return Utf8ToWide("Settings cannot be saved in " + folder +
                          ": the folder or its vantoro.toml is read-only (the guide says what to do)");
    };
    link.runAtStartupNotice = []() -> std::wstring {
        const std::string program = ExecutablePath().string();
        if (program.empty() || SystemdCanStart(program)) {
            return {};
        }
        return Utf8ToWide("Run at startup: GNOME and KDE start the autostart entry through systemd, which "
                          "cannot start a program whose path has a backslash, $ or ` (" +
                          program + "): move Vantoro to a folder without them (the guide says more)");
    };
    // Ticked for a copy that was moved or unpacked anew too: the entry names another vantoro, and closing
    // with the box ticked points it at this one. Only unticking the box turns startup off.
    link.isRunAtStartupRegistered = [] { return FindRunAtStartupEntry() != RunAtStartupEntry::None; };
    link.setRunAtStartup = [](bool enable) { (void)SetRunAtStartup(enable); };
    // An entry that names another copy counts as added too.
    link.isMenuEntryAdded = [] { return FindMenuEntry() != RunAtStartupEntry::None; };
    link.setMenuEntry = [](bool add) {
        std::vector<MenuIcon> icons;
        for (const int size : {16, 32, 64, 128}) {
            // Size 32 reads ":/vantoro/hicolor/32.png" from the program's resources. A size that
            // cannot be opened is left out and the others are still passed on.
            QFile file(QStringLiteral(":/vantoro/hicolor/%1.png").arg(size));
            if (file.open(QIODevice::ReadOnly)) {
                icons.push_back(MenuIcon{size, file.readAll().toStdString()});
            }
        }
        (void)SetMenuEntry(add, icons);
    };
    link.keepMenuEntry = [] { KeepMenuEntryOnThisCopy(); };
    return link;
}
