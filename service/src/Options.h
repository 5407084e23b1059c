#pragma once

#include "Service.h"

#include <string>

namespace hark::service {

struct Options
{
    ServiceConfig config;
    bool watchStdin = false;
    bool help = false;
};

// Parses the command line; on a bad option returns false with a message.
bool parseOptions(int argc, char** argv, Options* out, std::string* error);
std::string usage();

} // namespace hark::service
