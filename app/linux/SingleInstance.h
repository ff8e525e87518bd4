// One copy of the program per user session: a lock file in the session's runtime folder, and a local
// socket beside it through which a second copy asks the first one to bring its window forward.
#pragma once

#include <QLocalServer>

#include <filesystem>
#include <functional>
#include <memory>

class SingleInstance {
  public:
    // runtimeFolder: $XDG_RUNTIME_DIR, or a private folder in /tmp when the session has none.
    explicit SingleInstance(std::filesystem::path runtimeFolder = DefaultRuntimeFolder());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock; false when another copy holds it. When the lock cannot be had for another reason
    // (no folder to put it in) this run goes on without one and the result is true.
    [[nodiscard]] bool Acquire();
    // First copy, once its window exists: calls bringForward for each later copy that asks.
    void Listen(std::function<void()> bringForward);
    // Second copy: asks the first one to bring its window forward; false when it did not answer. Needs a
    // QCoreApplication.
    bool AskFirstCopy() const;

    [[nodiscard]] std::filesystem::path LockPath() const { return folder / "vantoro.lock"; }
    [[nodiscard]] std::filesystem::path SocketPath() const { return folder / "vantoro.socket"; }
    [[nodiscard]] static std::filesystem::path DefaultRuntimeFolder();

  private:
    std::filesystem::path folder;
    int lockFile = -1;
    std::unique_ptr<QLocalServer> server;
};
