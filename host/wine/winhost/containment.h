// What keeps the host program from being held up or outlived by what the
// module does beyond its calls: the processes it starts, and a fault where
// no guarded call can back out of it (inside Windows' own loader).
#pragma once

#include <windows.h>

#include <string>

// Puts this process in a job that ends every process in it when the job's
// last handle closes, that is, when this process ends, however it ends.
// Processes the module starts join the job.
void contain_child_processes();
// Ends every other process in the job and waits until each has ended:
// what the module started goes with it. Returns how many there were.
unsigned end_other_processes();
// Ends this process, and the job with it, when `lifeline` reaches its end
// (the workbench closed it, or ended, however it ended).
void end_with(HANDLE lifeline);

// An exception nothing handles ends the process at once (no debugger is
// started, nothing waits): `report` is called first with what happened.
void end_on_unhandled_exception(void (*report)(const std::string& what));
