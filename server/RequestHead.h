// The strict reading of a request head that the guarded server admits. Only what the HTTP library reads
// in exactly the same way passes: one request line "METHOD SP target SP HTTP/1.x", header lines
// "name: value" each ending in CR LF, no folded lines, at most one of each header that frames the body.
// Anything else is refused before the library sees a byte of it, so that no client can make the two
// disagree on where a request ends or what its body is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <httplib.h>

struct RequestHead {
    std::size_t size = 0;     // of the head in the bytes read, its empty line included
    httplib::Request request; // method, target, path and query as the library reads them, and the headers
    std::uint64_t bodyBytes = 0;
    // The body is read by the library (POST, PUT, PATCH, PRI, DELETE with a length); other methods'
    // bodies are skipped, and their connection closed after the answer.
    bool libraryReadsBody = false;
    bool formBody = false; // an url-encoded body, which may carry parameters
    // The head as the library is to read it: a Range header, ignored by every route, is left out before
    // the library runs its recursive pattern over it.
    std::string forLibrary;
};

struct HeadVerdict {
    enum class Kind { Incomplete, Complete, Refused } kind;
    int status = 0;          // of a refusal
    const char* reason = ""; // its reason phrase
};

// Reads the head at the start of bytes. Incomplete: its end is not there yet, and nothing seen so far
// breaks a rule or a bound. Refused: the answer to give before closing. Complete: head is filled in.
[[nodiscard]] HeadVerdict ReadRequestHead(std::string_view bytes, RequestHead& head);
