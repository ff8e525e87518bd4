// Strict request heads: see server/RequestHead.h.
#include "server/RequestHead.h"

#include "server/GuardedHttpServer.h"

#include <algorithm>

namespace {

using Kind = HeadVerdict::Kind;

constexpr HeadVerdict kBadRequest{Kind::Refused, 400, "Bad Request"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// RFC 9110 token characters: a header name or a method.
bool IsTokenChar(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A visible character or, inside a value, a space, a tab or an 8-bit byte; no control character.
bool IsValueChar(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
}

bool IsTargetChar(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
}

std::string_view Trimmed(std::string_view text) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The library's own reading of a target: the fragment cut off, then a path (decoded) and a query
// (parsed into parameters, first value first), split at '?' as it splits them. False where the library
// answers 400.
bool ReadTarget(const std::string& target, httplib::Request& request)
{
    const std::string withoutFragment = target.substr(0, target.find('#'));
    std::size_t count = 0;
    httplib::detail::split(withoutFragment.data(), withoutFragment.data() + withoutFragment.size(), '?',
                           [&](const char* b, const char* e) {
                               if (count == 0) {
                                   request.path = httplib::detail::decode_url(std::string(b, e), false);
                               } else if (count == 1 && e > b) {
                                   httplib::detail::parse_query_text(std::string(b, e), request.params);
                               }
                               ++count;
                           });
    return count <= 2;
}

HeadVerdict ReadRequestLine(std::string_view line, httplib::Request& request)
{
    const std::size_t firstSpace = line.find(' ');
    const std::size_t secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) {
        return kBadRequest;
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = line.substr(secondSpace + 1);
    static constexpr std::string_view kMethods[] = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                    "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods) || target.empty() ||
        !std::all_of(target.begin(), target.end(), IsTargetChar) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return kBadRequest;
    }
    request.method = method;
    request.target = target;
    request.version = version;
    if (!ReadTarget(request.target, request)) {
        return kBadRequest;
    }
    return {Kind::Complete};
}

struct Framing {
    int lengths = 0;
    int types = 0;
    bool transferEncoding = false;
    std::string_view length;
    std::string_view type;
};

// One header line (without its CR LF): its rules, its framing, and whether the library is to see it.
HeadVerdict ReadHeaderLine(std::string_view line, Framing& framing, httplib::Request& request, bool& keep)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), IsTokenChar) ||
        !std::all_of(line.begin() + static_cast<std::ptrdiff_t>(colon) + 1, line.end(), IsValueChar)) {
        return kBadRequest; // obs-fold, whitespace before the colon, a control character, no name
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trimmed(line.substr(colon + 1));
    keep = !EqualsIgnoringCase(name, "Range");
    if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
        framing.transferEncoding = true;
    }
    // The library skips a header whose value is empty; so does this reading.
    if (value.empty()) {
        return {Kind::Complete};
    }
    if (EqualsIgnoringCase(name, "Content-Length")) {
        ++framing.lengths;
        framing.length = value;
    } else if (EqualsIgnoringCase(name, "Content-Type")) {
        ++framing.types;
        framing.type = value;
        // The library percent-decodes header values: the type it reads must be the one read here.
        if (value.find('%') != std::string_view::npos) {
            return kBadRequest;
        }
    }
    if (keep) {
        request.headers.emplace(std::string(name), httplib::detail::decode_url(std::string(value), false));
    }
    return {Kind::Complete};
}

HeadVerdict CheckFraming(const Framing& framing, RequestHead& head)
{
    const std::string& method = head.request.method;
    const bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
    if (framing.lengths > 1 || framing.types > 1) {
        return kBadRequest;
    }
    if (framing.transferEncoding) {
        return {Kind::Refused, 411, "Length Required"}; // chunked or otherwise: no length known before the read
    }
    if (framing.lengths == 1) {
        if (framing.length.size() > 18 || !std::all_of(framing.length.begin(), framing.length.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; })) {
            return kBadRequest;
        }
        head.bodyBytes = std::stoull(std::string(framing.length));
        if (head.bodyBytes > CGuardedHttpServer::kMaxBodyBytes) {
            return {Kind::Refused, 413, "Payload Too Large"};
        }
    } else if (bodyMethod) {
        return {Kind::Refused, 411, "Length Required"}; // the library would read until the client closes
    }
    head.libraryReadsBody = bodyMethod || (method == "DELETE" && framing.lengths == 1);
    // Input comes url-encoded; anything else (multipart above all) is never parsed.
    head.formBody = framing.type.rfind("application/x-www-form-urlencoded", 0) == 0;
    if (head.libraryReadsBody && head.bodyBytes > 0 && !head.formBody) {
        return {Kind::Refused, 415, "Unsupported Media Type"};
    }
    return {Kind::Complete};
}

} // namespace

HeadVerdict ReadRequestHead(std::string_view bytes, RequestHead& head)
{
    head = RequestHead{};
    Framing framing;
    std::size_t lines = 0;
    for (std::size_t start = 0;;) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t length = (lf == std::string_view::npos ? bytes.size() : lf + 1) - start;
        if (length > CGuardedHttpServer::kMaxLineBytes) {
            return lines == 0 ? HeadVerdict{Kind::Refused, 414, "URI Too Long"}
                              : HeadVerdict{Kind::Refused, 431, "Request Header Fields Too Large"};
        }
        if (start + length > CGuardedHttpServer::kMaxHeadBytes ||
            lines > 1 + CGuardedHttpServer::kMaxHeaderLines) {
            return {Kind::Refused, 431, "Request Header Fields Too Large"};
        }
        // A CR anywhere but right before the LF, or a bare LF, is a line end the two readers disagree on.
        const std::string_view seen = bytes.substr(start, length);
        const std::size_t cr = seen.find('\r');
        if (cr != std::string_view::npos && cr + 1 < seen.size() && seen[cr + 1] != '\n') {
            return kBadRequest;
        }
        if (lf == std::string_view::npos) {
            return {Kind::Incomplete};
        }
        if (length < 2 || bytes[lf - 1] != '\r') {
            return kBadRequest;
        }
        const std::string_view line = bytes.substr(start, length - 2);
        if (line.empty() && lines > 0) {
            head.size = lf + 1;
            head.forLibrary.append("\r\n");
            const HeadVerdict framed = CheckFraming(framing, head);
            return framed;
        }
        bool keep = true;
        const HeadVerdict verdict =
            lines == 0 ? ReadRequestLine(line, head.request) : ReadHeaderLine(line, framing, head.request, keep);
        if (verdict.kind != Kind::Complete) {
            return verdict;
        }
        if (keep) {
            head.forLibrary.append(bytes.substr(start, length));
        }
        ++lines;
        start = lf + 1;
    }
}
