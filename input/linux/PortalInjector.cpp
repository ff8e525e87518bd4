#include "input/linux/PortalInjector.h"

#include "input/linux/Injection.h"
#include "server/InputItems.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The portal's device types and its persist modes ("until revoked": kept across runs).
constexpr std::uint32_t kKeyboard = 1;
constexpr std::uint32_t kPointer = 2;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Answers of a request: 0 granted, 1 cancelled by the user, 2 ended otherwise.
constexpr std::uint32_t kResponseCancelled = 1;
// Finding the portal may start it (D-Bus activation): that gets this long. Creating a session and
// choosing its devices ask nobody.
constexpr auto kPropertyWait = std::chrono::seconds(5);
constexpr auto kQuickRequestWait = std::chrono::seconds(20);
constexpr int kCallWait = 5000; // milliseconds, for one input call
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kAxisVertical = 0;
constexpr std::uint32_t kAxisHorizontal = 1;

struct ModifierKey {
    KeyModifier bit;
    std::uint32_t evdevCode;
};
// Pressed by their codes: every layout has them there, and a modifier keysym may be missing from one.
constexpr std::array<ModifierKey, 4> kModifierKeys{{
    {ModifierCtrl, KEY_LEFTCTRL},
    {ModifierAlt, KEY_LEFTALT},
    {ModifierShift, KEY_LEFTSHIFT},
    {ModifierWin, KEY_LEFTMETA},
}};

// A DBus "a{sv}" argument.
QVariant Options(const QVariantMap& options = {})
{
    return QVariant::fromValue(options);
}

// A question's Response signal, waited for on the calling thread.
class ResponseWaiter : public QObject {
    Q_OBJECT
  public:
    QEventLoop loop;
    std::optional<std::uint32_t> response;
    QVariantMap results;

  public slots:
    void OnResponse(uint code, const QVariantMap& values)
    {
        response = code;
        results = values;
        loop.quit();
    }
};

// The token of the last session, read from the settings before the first one and kept for them after.
struct RestoreTokenStore {
    std::mutex mutex;
    std::string token;
};

RestoreTokenStore& TheRestoreToken()
{
    static RestoreTokenStore store;
    return store;
}

} // namespace

void SetPortalRestoreToken(const std::string& token)
{
    RestoreTokenStore& store = TheRestoreToken();
    const std::lock_guard<std::mutex> lock(store.mutex);
    store.token = token;
}

std::string PortalRestoreToken()
{
    RestoreTokenStore& store = TheRestoreToken();
    const std::lock_guard<std::mutex> lock(store.mutex);
    return store.token;
}

std::unique_ptr<CPortalInjector> CPortalInjector::Connect(std::string& why)
{
    // Without an address of the session bus, libdbus would start a bus of its own for the X display.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr &&
        (runtime == nullptr || !std::filesystem::exists(std::filesystem::path(runtime) / "bus"))) {
        why = "no D-Bus session bus for the desktop portal";
        return nullptr;
    }
    if (QCoreApplication::instance() == nullptr) {
        why = "the desktop portal needs the program's event loop";
        return nullptr;
    }
    std::unique_ptr<CPortalInjector> injector(new CPortalInjector);
    // A connection of its own: its calls and signals do not mix with others of the program.
    injector->bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vantoro-portal"));
    if (!injector->bus.isConnected()) {
        why = "the session's D-Bus cannot be reached";
        return nullptr;
    }
    QDBusMessage get =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kProperties, QStringLiteral("GetAll"));
    get << kRemoteDesktop;
    const QDBusMessage reply =
        injector->bus.call(get, QDBus::Block, static_cast<int>(std::chrono::milliseconds(kPropertyWait).count()));
    const QVariantMap properties = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                       ? qdbus_cast<QVariantMap>(reply.arguments().constFirst())
                                       : QVariantMap();
    if (properties.isEmpty()) {
        why = "the desktop portal offers no RemoteDesktop";
        return nullptr;
    }
    const std::uint32_t devices = properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt();
    if ((devices & (kKeyboard | kPointer)) != (kKeyboard | kPointer)) {
        why = "the desktop portal's RemoteDesktop offers no keyboard and pointer";
        return nullptr;
    }
    injector->version = properties.value(QStringLiteral("version"), 1).toUInt();
    return injector;
}

CPortalInjector::~CPortalInjector()
{
    if (!session.isEmpty()) {
        const QDBusMessage close = QDBusMessage::createMethodCall(
            kPortalService, session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
        (void)bus.send(close);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("vantoro-portal"));
}

std::optional<QVariantMap> CPortalInjector::Request(const QString& method, const QList<QVariant>& arguments,
                                                    std::chrono::milliseconds wait)
{
    // The request's object path is known ahead, so that the answer cannot come before we listen.
    const QString token = QStringLiteral("vantoro%1").arg(++tokenCounter);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    ResponseWaiter waiter;
    if (!bus.connect(kPortalService, path, kRequest, QStringLiteral("Response"), &waiter,
                     SLOT(OnResponse(uint, QVariantMap)))) {
        problem = "the desktop portal's answers cannot be received";
        return std::nullopt;
    }
    QList<QVariant> withToken = arguments;
    QVariantMap options = qvariant_cast<QVariantMap>(withToken.takeLast());
    options.insert(QStringLiteral("handle_token"), token);
    withToken.append(Options(options));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop, method);
    call.setArguments(withToken);
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(kPropertyWait.count() * 1000));
    std::optional<QVariantMap> result;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        problem = "the desktop portal refused " + method.toStdString() + ": " + reply.errorMessage().toStdString();
    } else {
        QTimer::singleShot(wait, &waiter.loop, &QEventLoop::quit);
        if (!waiter.response) {
            waiter.loop.exec();
        }
        if (!waiter.response) {
            problem = "the desktop did not answer in time";
        } else if (*waiter.response == kResponseCancelled) {
            problem = "the desktop's request to allow remote control was declined";
        } else if (*waiter.response != 0) {
            problem = "the desktop portal ended the session";
        } else {
            result = waiter.results;
        }
    }
    bus.disconnect(kPortalService, path, kRequest, QStringLiteral("Response"), &waiter,
                   SLOT(OnResponse(uint, QVariantMap)));
    return result;
}

bool CPortalInjector::StartSession()
{
    QVariantMap create;
    create.insert(QStringLiteral("session_handle_token"), QStringLiteral("vantoro%1").arg(tokenCounter + 1));
    const std::optional<QVariantMap> created =
        Request(QStringLiteral("CreateSession"), {Options(create)}, kQuickRequestWait);
    if (!created) {
        return false;
    }
    const QString handle = created->value(QStringLiteral("session_handle")).toString();
    if (handle.isEmpty()) {
        problem = "the desktop portal made no session";
        return false;
    }
    QVariantMap select;
    select.insert(QStringLiteral("types"), QVariant::fromValue(kKeyboard | kPointer));
    // Where the portal keeps the user's answer, it is asked for until the user revokes it.
    if (version >= 2) {
        select.insert(QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked));
        if (const std::string token = PortalRestoreToken(); !token.empty()) {
            select.insert(QStringLiteral("restore_token"), QString::fromStdString(token));
        }
    }
    const QVariant path = QVariant::fromValue(QDBusObjectPath(handle));
    if (!Request(QStringLiteral("SelectDevices"), {path, Options(select)}, kQuickRequestWait)) {
        return false;
    }
    // The desktop asks the user here; no parent window: ours is an X11 one, or hidden in the tray.
    const std::optional<QVariantMap> started =
        Request(QStringLiteral("Start"), {path, QString(), Options()}, kStartWait);
    if (!started) {
        return false;
    }
    const std::uint32_t devices = started->value(QStringLiteral("devices")).toUInt();
    if ((devices & (kKeyboard | kPointer)) != (kKeyboard | kPointer)) {
        problem = "the desktop allowed no keyboard and pointer";
        return false;
    }
    if (version >= 2) {
        SetPortalRestoreToken(started->value(QStringLiteral("restore_token")).toString().toStdString());
    }
    session = handle;
    modifiersHeld = 0;
    // The keymap is read once the session's keyboard exists: a headless compositor has none before.
    (void)keymap.Read();
    return true;
}

bool CPortalInjector::Ready()
{
    if (session.isEmpty()) {
        if (declined) {
            return false;
        }
        problem.clear();
        if (!StartSession()) {
            declined = true;
            return false;
        }
    }
    return true;
}

void CPortalInjector::Prepare()
{
    declined = false;
    (void)Ready();
}

void CPortalInjector::Notify(const char* method, const QList<QVariant>& arguments)
{
    if (session.isEmpty()) {
        return; // ended during this injection
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop, QString::fromLatin1(method));
    QList<QVariant> all{QVariant::fromValue(QDBusObjectPath(session)), Options()};
    all.append(arguments);
    call.setArguments(all);
    // Each call is waited for: xdg-desktop-portal handles the calls it gets in threads of a pool, so
    // calls sent ahead of their answers can reach the desktop in another order (keys of a text
    // swapped, Ctrl let up before its V). It answers once it has passed the call on, in order.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallWait);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // The session ended (the user revoked it, or the desktop closed it): the next input asks anew.
        session.clear();
    }
}

void CPortalInjector::Keysym(std::uint32_t keysym, bool down)
{
    Notify("NotifyKeyboardKeysym", {static_cast<int>(keysym), down ? kPressed : kReleased});
}

void CPortalInjector::Keycode(std::uint32_t evdevCode, bool down)
{
    Notify("NotifyKeyboardKeycode", {static_cast<int>(evdevCode), down ? kPressed : kReleased});
}

bool CPortalInjector::Types(std::uint32_t keysym) const
{
    return keymap.everyLayout.contains(keysym);
}

void CPortalInjector::HoldModifiers(std::uint8_t modifiers)
{
    for (const ModifierKey& key : kModifierKeys) {
        const bool want = (modifiers & key.bit) != 0;
        if (want != ((modifiersHeld & key.bit) != 0)) {
            Keycode(key.evdevCode, want);
        }
    }
    modifiersHeld = modifiers;
}

void CPortalInjector::PressKeysym(std::uint32_t keysym, std::uint8_t modifiers)
{
    const std::uint8_t before = modifiersHeld;
    HoldModifiers(static_cast<std::uint8_t>(before | modifiers));
    // A shortcut's letter that the active layout may lack (Ctrl+Z on a Greek layout) goes by the key
    // that carries it in the first layout, as the desktop's own shortcuts read it.
    const std::uint32_t lower = xkb_keysym_to_lower(keysym);
    const auto key = keymap.firstLayoutKeys.find(lower);
    if (!Types(keysym) && key != keymap.firstLayoutKeys.end()) {
        Keycode(key->second, true);
        Keycode(key->second, false);
    } else {
        Keysym(keysym, true);
        Keysym(keysym, false);
    }
    HoldModifiers(before);
}

void CPortalInjector::PressPaste()
{
    HoldModifiers(static_cast<std::uint8_t>(modifiersHeld | ModifierCtrl));
    Keycode(KEY_V, true);
    Keycode(KEY_V, false);
    HoldModifiers(static_cast<std::uint8_t>(modifiersHeld & ~ModifierCtrl));
}

void CPortalInjector::RelativeMotion(int dx, int dy)
{
    Notify("NotifyPointerMotion", {static_cast<double>(dx), static_cast<double>(dy)});
}

void CPortalInjector::Button(std::uint32_t button, bool down)
{
    Notify("NotifyPointerButton", {static_cast<int>(button), down ? kPressed : kReleased});
}

void CPortalInjector::Wheel(bool horizontal, int notches)
{
    if (notches == 0) {
        return;
    }
    // Wayland's vertical axis grows downwards: a notch up is negative.
    Notify("NotifyPointerAxisDiscrete",
           {horizontal ? kAxisHorizontal : kAxisVertical, horizontal ? notches : -notches});
}

#include "PortalInjector.moc"
