/*
 * probeCall for 64-bit Windows, which has one calling convention: the first four arguments
 * in rcx, rdx, r8 and r9 with 32 bytes of home space reserved above the return address, the
 * rest on the stack, which the caller removes, so a wrong argument count cannot move rsp as
 * it does under stdcall. What the callee must keep: rsp, rbx, rbp, rdi, rsi, r12 to r15,
 * xmm6 to xmm15, the MXCSR and x87 control words, and the direction flag clear. A double
 * comes back in xmm0. Windows also needs unwind data for every function that is not a leaf,
 * or an exception or a stack walk cannot pass through it: each export must have some.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "probe.h"

const char probeConvention[] = "x64";

/* What norvex_probe64 records, in 8-byte words. */
enum {
    RSP_AT_CALL = 0, RSP_AFTER = 1, RBX = 2, RBP, RDI, RSI, R12, R13, R14, R15,
    RAX = 10, XMM0 = 11, MXCSR = 12, FPCW = 13, RFLAGS = 14,
    XMM6 = 16,        /* xmm6..xmm15, two words each */
    MXCSR_BEFORE = 36, FPCW_BEFORE = 37,
    STATE_WORDS = 38
};

/* Calls fn with n (at most 32) argument words from args while the registers the callee must
 * keep hold markers (register number N, or xmmN, holds the byte N repeated; rbx B0, rbp EB,
 * rdi D1, rsi 51), and records them in state after the call. Its stack frame has a fixed
 * size and its own unwind data; rsp is taken back from the copy made at the call, so a
 * callee that leaves it wrong cannot harm the caller. */
void norvex_probe64(void* fn, uint64_t n, const uint64_t* args, uint64_t* state);
__asm__(
    ".bss\n"
    ".p2align 3\n"
    "probe64_state: .space 8\n"
    "probe64_rsp: .space 8\n"
    ".text\n"
    ".globl norvex_probe64\n"
    ".def norvex_probe64; .scl 2; .type 32; .endef\n"
    ".seh_proc norvex_probe64\n"
    "norvex_probe64:\n"
    "    pushq %rbp\n"
    "    .seh_pushreg %rbp\n"
    "    pushq %rbx\n"
    "    .seh_pushreg %rbx\n"
    "    pushq %rdi\n"
    "    .seh_pushreg %rdi\n"
    "    pushq %rsi\n"
    "    .seh_pushreg %rsi\n"
    "    pushq %r12\n"
    "    .seh_pushreg %r12\n"
    "    pushq %r13\n"
    "    .seh_pushreg %r13\n"
    "    pushq %r14\n"
    "    .seh_pushreg %r14\n"
    "    pushq %r15\n"
    "    .seh_pushreg %r15\n"
    /* 256 bytes of outgoing arguments (home space included), 160 for xmm6..15, 8 to keep
     * rsp 16-byte aligned at the call. */
    "    subq $424, %rsp\n"
    "    .seh_stackalloc 424\n"
    "    movaps %xmm6, 256(%rsp)\n"
    "    .seh_savexmm %xmm6, 256\n"
    "    movaps %xmm7, 272(%rsp)\n"
    "    .seh_savexmm %xmm7, 272\n"
    "    movaps %xmm8, 288(%rsp)\n"
    "    .seh_savexmm %xmm8, 288\n"
    "    movaps %xmm9, 304(%rsp)\n"
    "    .seh_savexmm %xmm9, 304\n"
    "    movaps %xmm10, 320(%rsp)\n"
    "    .seh_savexmm %xmm10, 320\n"
    "    movaps %xmm11, 336(%rsp)\n"
    "    .seh_savexmm %xmm11, 336\n"
    "    movaps %xmm12, 352(%rsp)\n"
    "    .seh_savexmm %xmm12, 352\n"
    "    movaps %xmm13, 368(%rsp)\n"
    "    .seh_savexmm %xmm13, 368\n"
    "    movaps %xmm14, 384(%rsp)\n"
    "    .seh_savexmm %xmm14, 384\n"
    "    movaps %xmm15, 400(%rsp)\n"
    "    .seh_savexmm %xmm15, 400\n"
    "    .seh_endprologue\n"
    "    movq %r9, probe64_state(%rip)\n"
    "    movq %rsp, probe64_rsp(%rip)\n"
    "    movq %rsp, (%r9)\n"
    "    stmxcsr 288(%r9)\n"
    "    fnstcw 296(%r9)\n"
    "    movq %rcx, %rax\n"
    /* Arguments 5 and on go above the home space: argument i at 8*i(%rsp). */
    "    movl $4, %ecx\n"
    "1:  cmpq %rdx, %rcx\n"
    "    jae 2f\n"
    "    movq (%r8,%rcx,8), %r10\n"
    "    movq %r10, (%rsp,%rcx,8)\n"
    "    incq %rcx\n"
    "    jmp 1b\n"
    "2:  movq %r8, %r11\n"
    "    movabsq $0x0606060606060606, %r10\n"
    "    movq %r10, %xmm6\n"
    "    punpcklqdq %xmm6, %xmm6\n"
    "    movabsq $0x0707070707070707, %r10\n"
    "    movq %r10, %xmm7\n"
    "    punpcklqdq %xmm7, %xmm7\n"
    "    movabsq $0x0808080808080808, %r10\n"
    "    movq %r10, %xmm8\n"
    "    punpcklqdq %xmm8, %xmm8\n"
    "    movabsq $0x0909090909090909, %r10\n"
    "    movq %r10, %xmm9\n"
    "    punpcklqdq %xmm9, %xmm9\n"
    "    movabsq $0x0A0A0A0A0A0A0A0A, %r10\n"
    "    movq %r10, %xmm10\n"
    "    punpcklqdq %xmm10, %xmm10\n"
    "    movabsq $0x0B0B0B0B0B0B0B0B, %r10\n"
    "    movq %r10, %xmm11\n"
    "    punpcklqdq %xmm11, %xmm11\n"
    "    movabsq $0x0C0C0C0C0C0C0C0C, %r10\n"
    "    movq %r10, %xmm12\n"
    "    punpcklqdq %xmm12, %xmm12\n"
    "    movabsq $0x0D0D0D0D0D0D0D0D, %r10\n"
    "    movq %r10, %xmm13\n"
    "    punpcklqdq %xmm13, %xmm13\n"
    "    movabsq $0x0E0E0E0E0E0E0E0E, %r10\n"
    "    movq %r10, %xmm14\n"
    "    punpcklqdq %xmm14, %xmm14\n"
    "    movabsq $0x0F0F0F0F0F0F0F0F, %r10\n"
    "    movq %r10, %xmm15\n"
    "    punpcklqdq %xmm15, %xmm15\n"
    "    movabsq $0xB0B0B0B0B0B0B0B0, %rbx\n"
    "    movabsq $0xEBEBEBEBEBEBEBEB, %rbp\n"
    "    movabsq $0xD1D1D1D1D1D1D1D1, %rdi\n"
    "    movabsq $0x5151515151515151, %rsi\n"
    "    movabsq $0x1212121212121212, %r12\n"
    "    movabsq $0x1313131313131313, %r13\n"
    "    movabsq $0x1414141414141414, %r14\n"
    "    movabsq $0x1515151515151515, %r15\n"
    "    movq (%r11), %rcx\n"
    "    movq 8(%r11), %rdx\n"
    "    movq 16(%r11), %r8\n"
    "    movq 24(%r11), %r9\n"
    "    call *%rax\n"
    "    movq probe64_state(%rip), %r11\n"
    "    movq %rsp, 8(%r11)\n"
    "    movq %rbx, 16(%r11)\n"
    "    movq %rbp, 24(%r11)\n"
    "    movq %rdi, 32(%r11)\n"
    "    movq %rsi, 40(%r11)\n"
    "    movq %r12, 48(%r11)\n"
    "    movq %r13, 56(%r11)\n"
    "    movq %r14, 64(%r11)\n"
    "    movq %r15, 72(%r11)\n"
    "    movq %rax, 80(%r11)\n"
    "    movsd %xmm0, 88(%r11)\n"
    "    stmxcsr 96(%r11)\n"
    "    fnstcw 104(%r11)\n"
    "    movdqu %xmm6, 128(%r11)\n"
    "    movdqu %xmm7, 144(%r11)\n"
    "    movdqu %xmm8, 160(%r11)\n"
    "    movdqu %xmm9, 176(%r11)\n"
    "    movdqu %xmm10, 192(%r11)\n"
    "    movdqu %xmm11, 208(%r11)\n"
    "    movdqu %xmm12, 224(%r11)\n"
    "    movdqu %xmm13, 240(%r11)\n"
    "    movdqu %xmm14, 256(%r11)\n"
    "    movdqu %xmm15, 272(%r11)\n"
    "    movq probe64_rsp(%rip), %rsp\n"
    "    pushfq\n"
    "    popq 112(%r11)\n"
    "    cld\n"
    "    movaps 256(%rsp), %xmm6\n"
    "    movaps 272(%rsp), %xmm7\n"
    "    movaps 288(%rsp), %xmm8\n"
    "    movaps 304(%rsp), %xmm9\n"
    "    movaps 320(%rsp), %xmm10\n"
    "    movaps 336(%rsp), %xmm11\n"
    "    movaps 352(%rsp), %xmm12\n"
    "    movaps 368(%rsp), %xmm13\n"
    "    movaps 384(%rsp), %xmm14\n"
    "    movaps 400(%rsp), %xmm15\n"
    "    addq $424, %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rsi\n"
    "    popq %rdi\n"
    "    popq %rbx\n"
    "    popq %rbp\n"
    "    ret\n"
    ".seh_endproc\n");

static void add(char* out, size_t size, const char* what) {
    size_t used = strlen(out);
    if (used < size) snprintf(out + used, size - used, "%s%s", used ? ", " : "", what);
}

void probeCall(void* fn, unsigned argc, const uintptr_t* args, int returnsDouble, struct ProbeCall* call) {
    static const char* const names[] = {"rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15"};
    static const uint64_t markers[] = {0xB0B0B0B0B0B0B0B0u, 0xEBEBEBEBEBEBEBEBu, 0xD1D1D1D1D1D1D1D1u,
                                       0x5151515151515151u, 0x1212121212121212u, 0x1313131313131313u,
                                       0x1414141414141414u, 0x1515151515151515u};
    uint64_t state[STATE_WORDS];
    uint64_t words[PROBE_MAX_ARGS];
    DWORD64 imageBase = 0;
    char what[64];
    unsigned i;
    memset(state, 0, sizeof state);
    memset(words, 0, sizeof words);
    for (i = 0; i < argc && i < PROBE_MAX_ARGS; ++i) words[i] = args[i];
    norvex_probe64(fn, i, words, state);
    call->result = (uintptr_t)state[RAX];
    memcpy(&call->real, &state[XMM0], sizeof call->real);
    if (!returnsDouble) call->real = 0.0;
    call->broken[0] = 0;
    if (state[RSP_AFTER] != state[RSP_AT_CALL]) {
        snprintf(what, sizeof what, "moved rsp by %lld bytes", (long long)(state[RSP_AFTER] - state[RSP_AT_CALL]));
        add(call->broken, sizeof call->broken, what);
    }
    for (i = 0; i < 8; ++i)
        if (state[RBX + i] != markers[i]) {
            snprintf(what, sizeof what, "changed %s to %016llX", names[i], (unsigned long long)state[RBX + i]);
            add(call->broken, sizeof call->broken, what);
        }
    for (i = 0; i < 10; ++i) {
        const uint64_t marker = 0x0101010101010101u * (6 + i);
        if (state[XMM6 + 2 * i] != marker || state[XMM6 + 2 * i + 1] != marker) {
            snprintf(what, sizeof what, "changed xmm%u", 6 + i);
            add(call->broken, sizeof call->broken, what);
        }
    }
    if ((uint32_t)state[MXCSR] != (uint32_t)state[MXCSR_BEFORE]) {
        snprintf(what, sizeof what, "left MXCSR %08X (was %08X)", (unsigned)state[MXCSR], (unsigned)state[MXCSR_BEFORE]);
        add(call->broken, sizeof call->broken, what);
    }
    if ((uint16_t)state[FPCW] != (uint16_t)state[FPCW_BEFORE]) {
        snprintf(what, sizeof what, "left the x87 control word %04X (was %04X)", (unsigned)(uint16_t)state[FPCW],
                 (unsigned)(uint16_t)state[FPCW_BEFORE]);
        add(call->broken, sizeof call->broken, what);
    }
    if (state[RFLAGS] & 0x400u) add(call->broken, sizeof call->broken, "left the direction flag set");
    if (!RtlLookupFunctionEntry((DWORD64)(uintptr_t)fn, &imageBase, NULL))
        add(call->broken, sizeof call->broken, "has no unwind data");
}
