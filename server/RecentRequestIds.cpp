// The optional "id" of input requests: its form, the set of recent ids, and the check that every input
// route makes before it queues anything.
#include "server/RecentRequestIds.h"

#include "server/SimpleHttpServer.h"

bool CRecentRequestIds::IsWellFormed(const std::string& id) noexcept
{
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (const char c : id) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool CRecentRequestIds::Remember(const std::string& id, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (known.count(id) != 0) {
        return false;
    }
    order.emplace_back(id, now);
    known.insert(order.back().first);
    while (order.size() > kMaximum || (order.size() > kCapacity && now - order.front().second > kKeepFor)) {
        known.erase(order.front().first);
        order.pop_front();
    }
    return true;
}

void CRecentRequestIds::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    known.clear();
    order.clear();
}

CSimpleHttpServer::RequestIdVerdict CSimpleHttpServer::AcceptRequestId(const httplib::Request& request,
                                                                       httplib::Response& response)
{
    if (!request.has_param("id")) {
        return RequestIdVerdict::New; // a client that does not number its requests: nothing to remember
    }
    const std::string id = request.get_param_value("id");
    if (!CRecentRequestIds::IsWellFormed(id)) {
        AnswerError(response, 400);
        return RequestIdVerdict::Refused;
    }
    return recentIds.Remember(id) ? RequestIdVerdict::New : RequestIdVerdict::Repeat;
}
