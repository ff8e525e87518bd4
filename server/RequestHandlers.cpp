// Access token and the route handlers: text, key and pointer input, static files, and the answer to a handler
// that throws. They run on the library's worker threads, several at once.
#include "server/SimpleHttpServer.h"

#include "server/ServerPlatform.h"
#include "server/SimpleHttpServerTesting.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace {

std::atomic<void (*)()> g_handlerFault{nullptr};

// Ends the access line of a request whose id was accepted before: the page sent it again because the
// first answer was late or lost, and the PC must not type it twice.
constexpr const char* kRepeatNote = " (repeat, ignored)";

void RunHandlerFault()
{
    if (auto fault = g_handlerFault.load()) {
        fault();
    }
}

// Same answer as a plain comparison, but the time taken does not depend on where the first wrong byte
// is, so that a client cannot find the token byte by byte from reply times.
bool SameToken(const std::string& given, const std::string& expected) noexcept
{
    if (expected.empty() || given.size() != expected.size()) {
        return false;
    }
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference = difference | static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

// Refuses any name that could reach outside the web root: "..", a leading separator (rooted, UNC or
// device path) or a drive prefix. Also a decoded "%00": the file system would stop reading the name
// there, so "/settings.toml%00.html" would serve a file that is not one of the served types.
bool IsInsideWebRoot(const std::string& name)
{
    if (name.find("..") != std::string::npos || name.find('\0') != std::string::npos) {
        return false;
    }
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        return false;
    }
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        return false;
    }
    return !PathFromRequestBytes(name).has_root_path();
}

// Every value of a parameter, in order: from the query string, then from a url-encoded body. The
// library's own parameter list keeps one of each repeated name=value pair, but a batch of pointer events
// may hold the same event twice (a double click is two equal clicks).
std::vector<std::string> AllValuesOf(const httplib::Request& request, const std::string& name)
{
    std::vector<std::string> values;
    const auto collect = [&](const std::string& text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('&', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string pair = text.substr(start, end - start);
            const std::size_t equals = pair.find('=');
            if (httplib::detail::decode_url(pair.substr(0, equals), true) == name) {
                values.push_back(equals == std::string::npos
                                     ? std::string()
                                     : httplib::detail::decode_url(pair.substr(equals + 1), true));
            }
            start = end + 1;
        }
    };
    // As the library reads it: the query is what lies between the first "?" and a second one or a "#".
    const std::size_t question = request.target.find('?');
    if (question != std::string::npos) {
        const std::size_t end = request.target.find_first_of("?#", question + 1);
        collect(request.target.substr(question + 1,
                                      end == std::string::npos ? std::string::npos : end - question - 1));
    }
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        collect(request.body);
    }
    return values;
}

const char* ContentTypeOf(const std::filesystem::path& file)
{
    const std::wstring extension = file.extension().wstring();
    if (extension == L".html") {
        return "text/html; charset=UTF-8";
    }
    if (extension == L".png") {
        return "image/png";
    }
    if (extension == L".jpg") {
        return "image/jpeg";
    }
    if (extension == L".webp") {
        return "image/webp";
    }
    if (extension == L".css") {
        return "text/css; charset=UTF-8";
    }
    if (extension == L".js") {
        return "application/javascript; charset=UTF-8";
    }
    return "application/octet-stream";
}

} // namespace

namespace server_testing {

void SetHandlerFault(void (*fault)()) noexcept
{
    g_handlerFault.store(fault);
}

} // namespace server_testing

std::string MakeToken()
{
    unsigned char random[16] = {};
    if (!FillRandomBytes(random, sizeof(random))) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (unsigned char byte : random) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

const char* KeyNameOf(int code) noexcept
{
    switch (code) {
    case 0x08:
        return "(BS)";
    case 0x09:
        return "(TAB)";
    case 0x0D:
        return "(ENTER)";
    case 0x1B:
        return "(ESC)";
    case 0x25:
        return "(LEFT)";
    case 0x26:
        return "(UP)";
    case 0x27:
        return "(RIGHT)";
    case 0x28:
        return "(DOWN)";
    default:
        return "";
    }
}

bool CSimpleHttpServer::IsCurrentToken(const std::string& given) const noexcept
{
    return SameToken(given, token);
}

bool CSimpleHttpServer::CheckToken(const httplib::Request& request, httplib::Response& response) const
{
    // get_param_value gives the first of repeated parameters: the query string comes before the fields of
    // a url-encoded body.
    if (request.has_param("token") && SameToken(request.get_param_value("token"), token)) {
        return true;
    }
    response.status = 403;
    response.set_content("Forbidden", "text/plain");
    return false;
}

void CSimpleHttpServer::AnswerError(httplib::Response& response, int status)
{
    response.status = status;
    response.set_content("Vantoro http " + std::to_string(status) + " error", "text/html");
    LogHttpStatus(status);
}

bool CSimpleHttpServer::IsNewRequest(const httplib::Request& request, httplib::Response& response,
                                     const std::string& line)
{
    switch (AcceptRequestId(request, response)) {
    case RequestIdVerdict::Refused:
        return false;
    case RequestIdVerdict::Repeat:
        if (!line.empty()) {
            PushLog(line + kRepeatNote);
        }
        response.status = 200;
        return false;
    case RequestIdVerdict::New:
        break;
    }
    return true;
}

void CSimpleHttpServer::HandleInput(const httplib::Request& request, httplib::Response& response)
{
    if (!CheckToken(request, response)) {
        return;
    }
    RunHandlerFault();
    if (!request.has_param("text")) {
        AnswerError(response, 400);
        return;
    }
    // Optional: a private text (a password) is logged by its length only, and kept off clipboard history.
    bool isPrivate = false;
    if (request.has_param("private") && !ParsePrivateFlag(request.get_param_value("private"), isPrivate)) {
        AnswerError(response, 400);
        return;
    }
    std::string text = request.get_param_value("text");
    std::string line =
        "[" + request.remote_addr + "] POST /input text=" + (isPrivate ? HiddenText(CharacterCount(text)) : text);
    if (!IsNewRequest(request, response, line)) {
        return;
    }
    // The line is queued before the text, so that the window logs a request before it types it.
    PushLog(std::move(line));
    PushText(std::move(text), isPrivate);
    response.status = 200;
}

void CSimpleHttpServer::HandleKey(const httplib::Request& request, httplib::Response& response)
{
    if (!CheckToken(request, response)) {
        return;
    }
    RunHandlerFault();
    if (!request.has_param("vk")) {
        response.status = 400;
        return;
    }
    int value = 0;
    try {
        value = std::stoi(request.get_param_value("vk"), nullptr, 10);
    } catch (const std::invalid_argument&) {
        response.status = 400;
        return;
    } catch (const std::out_of_range&) {
        response.status = 400;
        return;
    }
    if (static_cast<unsigned int>(value) > 255u) { // negative values too
        response.status = 400;
        LogHttpStatus(400);
        return;
    }
    // Optional modifiers held around the key. Without them the press is exactly what it always was.
    std::uint8_t modifiers = 0;
    if (request.has_param("mods") && !ParseModifiers(request.get_param_value("mods"), modifiers)) {
        AnswerError(response, 400);
        return;
    }
    // Optional presses of the same key, one after the other, in one request.
    std::uint16_t repeat = 1;
    if (request.has_param("repeat") && !ParseRepeat(request.get_param_value("repeat"), repeat)) {
        AnswerError(response, 400);
        return;
    }
    std::string line = "[" + request.remote_addr + "] POST /key vk=" + std::to_string(value) + KeyNameOf(value);
    if (request.has_param("mods")) {
        line += " mods=" + ModifierNames(modifiers);
    }
    if (request.has_param("repeat")) {
        line += " repeat=" + std::to_string(repeat);
    }
    if (!IsNewRequest(request, response, line)) {
        return;
    }
    PushLog(std::move(line));
    PushKey(static_cast<std::uint16_t>(value), modifiers, repeat);
    response.status = 200;
}

void CSimpleHttpServer::HandlePointer(const httplib::Request& request, httplib::Response& response)
{
    if (!CheckToken(request, response)) {
        return;
    }
    RunHandlerFault();
    // Every event must be valid, or none is queued: half a gesture (a button down without its up, say)
    // would leave the PC in a state the page does not know about.
    const std::vector<std::string> texts = AllValuesOf(request, "ev");
    std::vector<PointerEvent> events;
    bool valid = !texts.empty() && texts.size() <= kMaxPointerEvents;
    for (std::size_t i = 0; valid && i < texts.size(); ++i) {
        PointerEvent event;
        valid = ParsePointerEvent(texts[i], event);
        events.push_back(event);
    }
    // Optional modifiers held around the request's clicks and wheel turns (Ctrl+click, Shift+drag,
    // Ctrl+wheel), pressed and released in the same SendInput call, so that none is left down.
    std::uint8_t modifiers = 0;
    if (!valid || (request.has_param("mods") && !ParseModifiers(request.get_param_value("mods"), modifiers))) {
        AnswerError(response, 400);
        return;
    }
    // Moves are not logged: a finger on the touchpad sends dozens a second and would bury everything else.
    std::string logged;
    for (const PointerEvent& event : events) {
        const std::string text = PointerEventLogText(event);
        if (!text.empty()) {
            logged += (logged.empty() ? "" : ", ") + text;
        }
    }
    const std::size_t plainCount = events.size();
    HoldModifiersAround(events, modifiers);
    if (events.size() != plainCount) {
        logged += " mods=" + ModifierNames(modifiers);
    }
    std::string line = logged.empty() ? std::string() : "[" + request.remote_addr + "] POST /pointer " + logged;
    if (!IsNewRequest(request, response, line)) {
        return;
    }
    if (!line.empty()) {
        PushLog(std::move(line));
    }
    PushPointer(std::move(events));
    response.status = 200;
}

void CSimpleHttpServer::HandleStaticFile(const httplib::Request& request, httplib::Response& response)
{
    if (!CheckToken(request, response)) {
        return;
    }
    RunHandlerFault();
    // The path never holds the query string, so the token does not reach the log.
    PushLog("[" + request.remote_addr + "] " + request.method + " " + request.path);

    const std::string rel = request.path == "/" ? std::string("/vantoro.html") : request.path;
    const std::string name = rel.substr(1);
    if (!IsInsideWebRoot(name)) {
        AnswerError(response, 403);
        return;
    }

    const std::filesystem::path file = webRoot / PathFromRequestBytes(name);
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
        AnswerError(response, 404);
        return;
    }
    response.status = 200;
    response.body = std::move(bytes); // no second copy of a large file
    response.set_header("Content-Type", ContentTypeOf(file));
    LogHttpStatus(200);
}

void CSimpleHttpServer::HandleException(const httplib::Request& /*request*/, httplib::Response& response,
                                        std::exception_ptr error)
{
    // Runs inside the library's catch block on a worker thread; nothing may escape from here.
    try {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& exception) {
                PushLog(std::string("HTTP handler exception: ") + exception.what());
            } catch (...) {
                PushLog("Unknown HTTP handler exception.");
            }
        }
    } catch (...) {
        // No memory for the log line; the reply below still tells the client.
    }
    try {
        response.status = 500;
        response.set_content("HTTP 500 error", "text/plain");
    } catch (...) {
        response.status = 500;
    }
}
