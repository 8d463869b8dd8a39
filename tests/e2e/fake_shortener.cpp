// A stand-in for a preset shortening service (is.gd's JSON form) for the
// end-to-end tests: listens on 127.0.0.1 at a free port, prints the port on
// stdout, answers GET /create.php?format=json&url=… with a short link (and
// GET /api-create.php?url=… in TinyURL's plain-text form), and
// appends the raw request target of every shortening request to a log file
// and the request's X-Api-Key header (empty when none) to LOG-FILE.api-keys.
// POST /control/status with a number as body makes later answers use that
// status (500: the service fails). It also stands in for Bitly's sign-in:
// the token exchange (POST /oauth/access_token), logged with its form,
// refuses the first code and answers later ones with a token; GET /v4/user,
// /v4/organizations, /v4/groups and the default /v4/groups/Bg1 name one
// account with one group.
//   fake_shortener LOG-FILE
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: fake_shortener LOG-FILE\n";
        return 2;
    }
    const std::string logPath = argv[1];
    std::mutex logMutex;
    std::atomic<int> status{200};
    std::atomic<int> counter{0};

    httplib::Server server;
    server.Get("/create.php", [&](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard lock(logMutex);
            std::ofstream(logPath, std::ios::app) << request.target << '\n';
            std::ofstream(logPath + ".api-keys", std::ios::app) << request.get_header_value("X-Api-Key") << '\n';
        }
        if (status != 200) {
            response.status = status;
            response.set_content(R"({"errorcode":4,"errormessage":"unavailable"})", "application/json");
            return;
        }
        const std::string slug = "e2e" + std::to_string(++counter);
        response.set_content(R"({"shorturl":"https://is.gd/)" + slug + R"("})", "application/json");
    });
    // TinyURL's form: the short link as plain text.
    server.Get("/api-create.php", [&](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard lock(logMutex);
            std::ofstream(logPath, std::ios::app) << request.target << '\n';
        }
        response.set_content("https://tinyurl.com/e2e" + std::to_string(++counter), "text/plain");
    });
    // An OAuth token exchange: recorded with its form; the first is refused.
    std::atomic<int> exchanges{0};
    server.Post("/oauth/access_token", [&](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard lock(logMutex);
            std::ofstream(logPath, std::ios::app) << request.target << ' ' << request.body << '\n';
        }
        if (++exchanges == 1) {
            response.status = 400;
            response.set_content(R"({"message":"INVALID_CODE"})", "application/json");
            return;
        }
        response.set_content(R"({"access_token":"e2e-token","login":"e2e-user"})", "application/json");
    });
    const auto answer = [&](const char *path, std::string body) {
        server.Get(path, [&logPath, &logMutex, body](const httplib::Request &request, httplib::Response &response) {
            {
                std::lock_guard lock(logMutex);
                std::ofstream(logPath, std::ios::app) << request.target << '\n';
            }
            response.set_content(body, "application/json");
        });
    };
    answer("/v4/user", R"({"login":"e2e-user","name":"E2E User","default_group_guid":"Bg1"})");
    answer("/v4/organizations", R"({"organizations":[{"name":"Org","guid":"Og1"}]})");
    answer("/v4/groups", R"({"groups":[{"name":"Group","guid":"Bg1","organization_guid":"Og1"}]})");
    answer("/v4/groups/Bg1", R"({"name":"Group","guid":"Bg1","organization_guid":"Og1"})");
    server.Post("/control/status", [&](const httplib::Request &request, httplib::Response &response) {
        status = std::stoi(request.body);
        response.set_content("ok", "text/plain");
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "fake_shortener: cannot listen\n";
        return 1;
    }
    std::cout << port << std::endl;
    server.listen_after_bind();
    return 0;
}
