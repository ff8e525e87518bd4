// The queues that carry what the server's threads receive to the window thread. Every item is
// followed by exactly one posted message, and the window takes one item per message.
#include "server/SimpleHttpServer.h"

#include "app/AppIds.h"

namespace {

const char* ReasonPhraseOf(int status) noexcept
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "";
    }
}

template <typename Item> bool PopFront(std::mutex& mutex, std::deque<Item>& queue, Item& out)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.empty()) {
        return false;
    }
    out = std::move(queue.front());
    queue.pop_front();
    return true;
}

} // namespace

// The post happens after the lock is released, so that the window never waits on a producer and the
// item is already queued when its message arrives. Once Stop has begun nothing more is queued.
void CSimpleHttpServer::PushText(std::string text, bool isPrivate)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queuesClosed) {
            return;
        }
        textQueue.push_back(QueuedText{std::move(text), isPrivate});
    }
    Post(WM_APP_INPUT_TEXT);
}

void CSimpleHttpServer::PushKey(std::uint16_t code, std::uint8_t modifiers, std::uint16_t repeat)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queuesClosed) {
            return;
        }
        keyQueue.emplace_back(code, modifiers, repeat);
    }
    Post(WM_APP_INPUT_KEY);
}

void CSimpleHttpServer::PushPointer(std::vector<PointerEvent> events)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queuesClosed) {
            return;
        }
        pointerQueue.push_back(std::move(events));
    }
    Post(WM_APP_INPUT_POINTER);
}

void CSimpleHttpServer::PushLog(std::string line)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queuesClosed) {
            return;
        }
        logQueue.push_back(std::move(line));
    }
    Post(WM_APP_SERVER_LOG);
}

void CSimpleHttpServer::LogHttpStatus(int status)
{
    PushLog("http " + std::to_string(status) + " " + ReasonPhraseOf(status));
}

bool CSimpleHttpServer::PopText(QueuedText& out)
{
    return PopFront(queueMutex, textQueue, out);
}

bool CSimpleHttpServer::PopText(std::string& out)
{
    QueuedText queued;
    if (!PopFront(queueMutex, textQueue, queued)) {
        return false;
    }
    out = std::move(queued.text);
    return true;
}

bool CSimpleHttpServer::PopKey(KeyPress& out)
{
    return PopFront(queueMutex, keyQueue, out);
}

bool CSimpleHttpServer::PopPointer(std::vector<PointerEvent>& out)
{
    return PopFront(queueMutex, pointerQueue, out);
}

bool CSimpleHttpServer::PopLog(std::string& out)
{
    return PopFront(queueMutex, logQueue, out);
}
