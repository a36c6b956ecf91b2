#pragma once
// `vantrel convert --to jpg|bmp|png [--quality N] SOURCE TARGET`: the converter for users'
// scripts and batch jobs, with no display needed. The picture is written as the program saves
// pictures (core/page_conversion.h): JPEG at quality 100 unless given. Prints the result code
// alone on a line to standard output (a line that cannot run gives -7, with the usage on standard
// error) and returns the exit status: 0 for code 1, otherwise 1.

#include "cli/command_options.h"

namespace vantrel::cli {

int runConvert(const ConvertOptions& options);

// The whole command from its words: argv[0] is the command word ("convert"), the options follow.
int runConvertCommand(int argc, char** argv);

} // namespace vantrel::cli
