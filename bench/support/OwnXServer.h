// An X server for a benchmark that is started without one: Xvfb with a
// 1920 x 1080 x 24 screen on a free display, DISPLAY set to it for this
// process and the programs it starts, ended with the object. With DISPLAY
// given, the benchmark uses that server instead.
#pragma once

#include <memory>

#include "support/ChildProcess.h"

namespace quellix::bench {

class OwnXServer {
public:
    // Null when DISPLAY is set already, or when Xvfb did not start.
    static std::unique_ptr<OwnXServer> StartUnlessGiven();

    explicit OwnXServer(std::unique_ptr<ChildProcess> server) : m_server(std::move(server)) {}

private:
    std::unique_ptr<ChildProcess> m_server;
};

}  // namespace quellix::bench
