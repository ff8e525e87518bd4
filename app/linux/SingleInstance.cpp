#include "app/linux/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a second copy sends; the first one answers by bringing its window forward.
constexpr char kForwardRequest[] = "forward\n";
constexpr int kAnswerTimeout = 5000; // ms, for a first copy busy starting up

} // namespace

SingleInstance::SingleInstance(std::filesystem::path runtimeFolder) : folder(std::move(runtimeFolder)) {}

SingleInstance::~SingleInstance()
{
    server.reset();
    // The lock goes last, so a copy started while this one shuts down still finds it.
    if (lockFile >= 0) {
        close(lockFile);
    }
}

std::filesystem::path SingleInstance::DefaultRuntimeFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] != '\0') {
        return runtime;
    }
    // A session without a runtime folder: one of our own that only this user can enter.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantoro-" + std::to_string(getuid()));
    (void)mkdir(folder.c_str(), 0700);
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & 077) != 0) {
        return {}; // someone else's: no single-instance guard rather than a lock others control
    }
    return folder;
}

bool SingleInstance::Acquire()
{
    if (folder.empty()) {
        return true;
    }
    lockFile = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFile < 0) {
        return true; // no protection for this run
    }
    if (flock(lockFile, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    const bool held = errno == EWOULDBLOCK;
    close(lockFile);
    lockFile = -1;
    return !held;
}

void SingleInstance::Listen(std::function<void()> bringForward)
{
    if (folder.empty()) {
        return;
    }
    const QString path = QString::fromStdString(SocketPath().string());
    // Whatever socket is left there belongs to a copy that is gone: this one holds the lock.
    QLocalServer::removeServer(path);
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        server.reset();
        return;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this, bringForward] {
        while (QLocalSocket* connection = server->nextPendingConnection()) {
            QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
            QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection, bringForward] {
                if (!connection->canReadLine()) {
                    return;
                }
                if (connection->readLine() == kForwardRequest) {
                    bringForward();
                }
                connection->write("ok\n");
            });
        }
    });
}

bool SingleInstance::AskFirstCopy() const
{
    QLocalSocket socket;
    // A first copy that is still starting holds the lock before it listens: it is given a moment.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        socket.connectToServer(QString::fromStdString(SocketPath().string()));
        if (socket.waitForConnected(kAnswerTimeout)) {
            break;
        }
        if (waited.elapsed() > kAnswerTimeout) {
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(kForwardRequest);
    if (!socket.waitForBytesWritten(kAnswerTimeout)) {
        return false;
    }
    // The answer comes once the window is forward, so this copy ends after the first one has acted.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerTimeout)) {
            return false;
        }
    }
    return socket.readLine() == "ok\n";
}
