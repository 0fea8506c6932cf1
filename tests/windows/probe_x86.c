/*
 * probeCall for 32-bit Windows: the exports are __stdcall, so the callee removes its
 * arguments (4 bytes each) from the stack and keeps ebx, esi, edi and ebp; a double comes
 * back in st(0). A prototype with the wrong argument count shows here as a moved esp.
 */
#include <stdio.h>

#include "probe.h"

const char probeConvention[] = "stdcall";

/* Filled by norvex_probe: [0] its own frame, [1] esp before the arguments were pushed,
 * [2] esp after the call returned, [3..6] ebx, esi, edi, ebp after the call. */
uint32_t probe_state[7];
double probe_double;

/* Calls fn with n argument words from args while ebx, esi, edi and ebp hold marker values,
 * and records the registers after the call; returns eax. The frame is restored from
 * probe_state, so a callee that leaves esp or ebp wrong cannot harm the caller. */
uint32_t norvex_probe(void* fn, uint32_t n, const uint32_t* args, int returnsDouble);
__asm__(
    ".text\n"
    ".globl _norvex_probe\n"
    "_norvex_probe:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl %ebp, _probe_state\n"
    "    movl 12(%ebp), %ecx\n"
    "    movl 16(%ebp), %edx\n"
    "    movl %esp, _probe_state+4\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%edx,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  movl 8(%ebp), %eax\n"
    "    movl $0xB0B0B0B0, %ebx\n"
    "    movl $0x51515151, %esi\n"
    "    movl $0xD1D1D1D1, %edi\n"
    "    movl $0xEBEBEBEB, %ebp\n"
    "    call *%eax\n"
    "    movl %esp, _probe_state+8\n"
    "    movl %ebx, _probe_state+12\n"
    "    movl %esi, _probe_state+16\n"
    "    movl %edi, _probe_state+20\n"
    "    movl %ebp, _probe_state+24\n"
    "    movl _probe_state, %ebp\n"
    "    leal -12(%ebp), %esp\n"
    "    cmpl $0, 20(%ebp)\n"
    "    je 3f\n"
    "    fstpl _probe_double\n"
    "3:  popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

void probeCall(void* fn, unsigned argc, const uintptr_t* args, int returnsDouble, struct ProbeCall* call) {
    uint32_t words[PROBE_MAX_ARGS];
    unsigned i;
    for (i = 0; i < argc && i < PROBE_MAX_ARGS; ++i) words[i] = (uint32_t)args[i];
    call->result = norvex_probe(fn, i, words, returnsDouble);
    call->real = returnsDouble ? probe_double : 0.0;
    call->broken[0] = 0;
    if (probe_state[2] != probe_state[1])
        snprintf(call->broken, sizeof call->broken, "moved esp by %d bytes with %u arguments",
                 (int)(probe_state[2] - probe_state[1]), i);
    else if (probe_state[3] != 0xB0B0B0B0u || probe_state[4] != 0x51515151u || probe_state[5] != 0xD1D1D1D1u ||
             probe_state[6] != 0xEBEBEBEBu)
        snprintf(call->broken, sizeof call->broken,
                 "changed callee-saved registers: ebx %08lX esi %08lX edi %08lX ebp %08lX",
                 (unsigned long)probe_state[3], (unsigned long)probe_state[4], (unsigned long)probe_state[5],
                 (unsigned long)probe_state[6]);
}
