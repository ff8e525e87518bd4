// The benchmark's baseline: the same HTTP library with every default, answering the two input routes
// and a small page, and doing nothing else. Usage: bare_server <port>. Runs until it is ended.
#include <httplib.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(2048, 'p'), "text/html");
    });
    server.Post("/input", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    server.Post("/key", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    return server.listen("0.0.0.0", port) ? 0 : 1;
}
