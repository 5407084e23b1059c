// The reference service the demo and the network tests run against.
#include "Options.h"
#include "Service.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace hark::service;

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::cerr << "hark-service: " << error << "\n" << usage();
        return 2;
    }
    if (options.help) {
        std::cout << usage();
        return 0;
    }
    // Signals are taken by the main thread only (sigwait below); block them
    // before any server thread starts so the threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service(options.config);
    if (!service.start(&error)) {
        std::cerr << "hark-service: " << error << std::endl;
        return 1;
    }
    service.run();
    std::cout << "http_port=" << service.httpPort() << "\n"
              << "https_port=" << service.httpsPort() << std::endl;
    std::cerr << "hark-service: serving " << options.config.contentDir << " on http://"
              << options.config.host << ":" << service.httpPort() << " and https://"
              << options.config.host << ":" << service.httpsPort() << std::endl;

    if (options.watchStdin) {
        std::thread([] {
            char buf[256];
            while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.stop();
    service.wait();
    return 0;
}
