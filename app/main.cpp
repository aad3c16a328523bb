// logsift: keyword hits out of a text log. No arguments; exit code 0.
#include "app/start_up.h"

int main() { return logsift::startAndRun(); }
