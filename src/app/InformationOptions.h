#pragma once

namespace hark {

// Answers "--help" and "--version" (and their short forms) on standard output
// and ends the process with 0, before any window or display is needed. Returns
// when the command line asks for neither; then nothing has been read from it
// and no application object exists.
void answerInformationOptions(int argc, char* argv[]);

} // namespace hark
