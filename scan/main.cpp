// logsift: keyword hits out of a text log. No arguments; exit code 0.
#include "runctl/start_up.h"

int main() { return logsift::startAndRun(); }
