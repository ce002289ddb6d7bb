/*
 * Starts Xvfb when DISPLAY is unset or empty, reads the display number it chose from a pipe and
 * exports it as DISPLAY. The returned object owns the child, so the server ends with it, while
 * DISPLAY keeps its value.
 */
#include "support/OwnXServer.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quellix::bench {

std::unique_ptr<OwnXServer> OwnXServer::StartUnlessGiven() {
    if (const char* given = std::getenv("DISPLAY"); given && *given) return nullptr;
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    // Xvfb writes the display number it chose to the pipe once it takes connections.
    auto server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                 "0", "1920x1080x24", "-nolisten", "tcp"});
    // With our write end open, read would never see end of file if Xvfb died early.
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    // Each byte may take up to 20 seconds; "99" and a newline give ":99".
    while (server->Started() && poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 &&
           c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "no DISPLAY given, and Xvfb did not start\n");
        return nullptr;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return std::make_unique<OwnXServer>(std::move(server));
}

}  // namespace quellix::bench
