#pragma once

// The process's role: 0 none (command-line tools), 1 the environment, 2 the
// simulator agent. main and the agent set it at start.
int processMode();
void setProcessMode(int mode);
