/*
 * One call of an export under the calling convention of the processor the host is built for,
 * and what that convention promises the caller checked afterwards. probe_x86.c (stdcall) and
 * probe_x64.c (the x64 convention) implement it; tests/windows/CMakeLists.txt picks one.
 */
#ifndef NORVEX_PROBE_H
#define NORVEX_PROBE_H

#include <stdint.h>

struct ProbeCall {
    uintptr_t result;  /* the integer or pointer result register */
    double real;       /* the floating-point result, when the export returns double */
    char broken[256];  /* empty, or what the callee broke of the convention */
};

/* The convention's name, for the host's summary line. */
extern const char probeConvention[];

/* The most argument words probeCall passes. */
#define PROBE_MAX_ARGS 32

/* Calls fn with argc pointer-sized argument words from args (argc <= PROBE_MAX_ARGS) while
 * the registers the callee must keep hold marker values. A callee that breaks the
 * convention cannot harm the caller: the probe restores its own frame. */
void probeCall(void* fn, unsigned argc, const uintptr_t* args, int returnsDouble, struct ProbeCall* call);

#endif
