// The POST routes' seal. The page sends a route's fields sealed in one url-encoded field "s"; the token is
// checked on the request as it comes, the fields are opened with this start's key, the route's own
// handler runs on them exactly as on a plain request, and its answer goes back sealed, so that the page
// counts a request as delivered only when the PC said so.
#include "server/SimpleHttpServer.h"

#include <utility>

namespace {

// Refusals cannot be sealed (there is no session to seal them in), so they say only what the page needs:
// whether to open a new session and send again.
constexpr const char* kRefusedBody = "Refused: not sealed with this start's key.";
constexpr const char* kUnknownSessionBody = "Unknown session.";
// A plain request while plain requests are off: the page of this PC seals every request, so whoever sends
// this has an old page or is a script that needs "[server] plain_requests = true".
constexpr const char* kPlainRefusedBody = "Refused: plain requests are off; open the address from the QR code.";

} // namespace

void CSimpleHttpServer::HandlePost(const std::string& route, RouteHandler handler, const httplib::Request& request,
                                   httplib::Response& response)
{
    // The token is checked first, for plain requests too: without it the answer stays "Forbidden" and
    // nothing is logged, so a stranger learns nothing about the settings.
    if (!CheckToken(request, response)) {
        return;
    }
    if (!request.has_param("s")) {
        if (plainRequests.load()) {
            (this->*handler)(request, response);
            return;
        }
        response.status = 403;
        response.set_content(kPlainRefusedBody, "text/plain");
        PushLog("[" + request.remote_addr + "] POST " + route + " refused: plain requests are off");
        return;
    }
    const CSealedSessions::Received received = sealing.Receive(route, request.get_param_value("s"));
    switch (received.kind) {
    case CSealedSessions::Received::Kind::Refused:
        response.status = 403;
        response.set_content(kRefusedBody, "text/plain");
        return;
    case CSealedSessions::Received::Kind::UnknownSession:
        response.status = 403;
        response.set_content(kUnknownSessionBody, "text/plain");
        return;
    case CSealedSessions::Received::Kind::Answer:
        response.status = 200;
        response.set_content(received.answer, "text/plain");
        return;
    case CSealedSessions::Received::Kind::Fields:
        break;
    }

    // The opened fields as the body of a plain request of the same route, from the same client.
    httplib::Request opened;
    opened.method = request.method;
    opened.path = request.path;
    opened.target = request.path;
    opened.remote_addr = request.remote_addr;
    opened.remote_port = request.remote_port;
    opened.set_header("Content-Type", "application/x-www-form-urlencoded");
    opened.body = received.fields;
    httplib::detail::parse_query_text(opened.body, opened.params);
    // The token was checked on the request itself; the handler checks it again on the opened one.
    opened.params.emplace("token", token);
    httplib::Response answer;
    try {
        (this->*handler)(opened, answer);
    } catch (...) {
        // A retry of this request must not count as delivered: it gets the same failure, sealed.
        (void)sealing.SealAnswer(route, received, 500, "HTTP 500 error");
        throw;
    }
    const int status = answer.status < 0 ? 200 : answer.status;
    std::string sealed = sealing.SealAnswer(route, received, status, answer.body);
    if (sealed.empty()) {
        response.status = 403;
        response.set_content(kUnknownSessionBody, "text/plain");
        return;
    }
    response.status = 200;
    response.set_content(std::move(sealed), "text/plain");
}
