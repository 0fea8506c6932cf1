#pragma once
// Number of nanosleep calls the process has made so far (every sleep of the POSIX platform).
int sleepCalls();
