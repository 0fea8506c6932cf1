// norvex-service-host: the Windows service host of norvex serve (serve/platform/windows/
// ServiceHost.cpp) with a small service of its own in place of serve, run by Wine's service
// manager in scripts/test-wine-service.sh. Its command line is norvex.exe's:
//   serve --install-service [OPTIONS] | serve --uninstall-service | serve --service [OPTIONS]
// As the service it prints a line, then waits for the stop request; with the option
// --fail-at-start it says why it cannot start and ends with exit code 1, as serve does when its
// port is taken.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/serve/ServiceHost.h"
#include "tools/serve/Stop.h"

namespace serve = Orn::Tools::Serve;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2 || args[0] != "serve") {
        std::cerr << "usage: norvex-service-host serve --install-service|--uninstall-service|--service [OPTIONS]\n";
        return 2;
    }
    const std::vector<std::string> options(args.begin() + 2, args.end());
    try {
        if (args[1] == "--install-service") {
            serve::installService(options);
            return 0;
        }
        if (args[1] == "--uninstall-service") {
            serve::uninstallService();
            return 0;
        }
        if (args[1] == "--service") {
            return serve::runAsService(serve::serviceDataDirectory(), [&options] {
                serve::watchStopRequests();
                for (const std::string& o : options)
                    if (o == "--fail-at-start") {
                        std::cerr << "norvex: cannot serve on 127.0.0.1:8777: the port is taken" << std::endl;
                        return 1;
                    }
                std::cout << "serving as the service" << std::endl;
                while (!serve::stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::cout << "stopped on request" << std::endl;
                return 0;
            });
        }
    } catch (const std::exception& e) {
        std::cerr << "norvex-service-host: " << e.what() << std::endl;
        return 1;
    }
    std::cerr << "norvex-service-host: unknown option " << args[1] << "\n";
    return 2;
}
