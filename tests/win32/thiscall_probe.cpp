#include "thiscall_probe.h"

#include <algorithm>
#include <array>

// callThroughSlot(receiver, slot, args, count, &stackDelta, stackOffset) ->
// the result register after `call *slot` with the receiver and `count` words
// from `args` passed as the platform passes them, the stack pointer at the
// call `stackOffset` bytes past 32-byte alignment. A callee-saved register
// keeps the stack pointer from before the arguments (the callee must
// preserve it, as every callee-saved register); the frame pointer gives back
// the caller's.
extern "C" morvane::winhost::Word callThroughSlot(const void* receiver, const void* slot,
                                                  const morvane::winhost::Word* args, std::int32_t count,
                                                  std::int32_t* stackDelta, std::int32_t stackOffset);

#if defined(__i386__)
asm(R"(
    .text
    .globl _callThroughSlot
    .def _callThroughSlot; .scl 2; .type 32; .endef
_callThroughSlot:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    leal (,%edi,4), %eax
    movl %esp, %ebx
    subl %eax, %ebx
    subl $32, %ebx
    andl $-32, %ebx
    addl 28(%ebp), %ebx
    addl %eax, %ebx
    movl %ebx, %esp
1:  testl %edi, %edi
    jz 2f
    decl %edi
    pushl (%esi,%edi,4)
    jmp 1b
2:  movl 8(%ebp), %ecx
    movl 12(%ebp), %eax
    call *(%eax)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#elif defined(__x86_64__)
// args always holds kMaxArguments words: the first three go to RDX, R8 and
// R9, the fourth to the stack above the home area, whatever the count (a
// callee reads only its own).
asm(R"(
    .text
    .globl callThroughSlot
    .def callThroughSlot; .scl 2; .type 32; .endef
callThroughSlot:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rbx
    pushq %rsi
    movq %rdx, %rax
    movq %r8, %rsi
    movq %rsp, %rbx
    subq $96, %rbx
    andq $-32, %rbx
    movslq 56(%rbp), %rdx
    addq %rdx, %rbx
    movq %rbx, %rsp
    movq 24(%rsi), %rdx
    movq %rdx, 32(%rsp)
    movq (%rsi), %rdx
    movq 8(%rsi), %r8
    movq 16(%rsi), %r9
    call *(%rax)
    movq %rsp, %rcx
    subq %rbx, %rcx
    movq 48(%rbp), %rdx
    movl %ecx, (%rdx)
    leaq -16(%rbp), %rsp
    popq %rsi
    popq %rbx
    popq %rbp
    ret
)");
#endif

namespace morvane::winhost {

namespace {

int offsetOfCalls = 0;

}  // namespace

int stackOffset() { return offsetOfCalls; }
void setStackOffset(int bytes) { offsetOfCalls = bytes; }

std::vector<int> possibleStackOffsets()
{
    const int step = sizeof(Word) == 4 ? 4 : 16;
    std::vector<int> offsets;
    for (int bytes = 0; bytes < 32; bytes += step) offsets.push_back(bytes);
    return offsets;
}

ProbeResult callPosition(const void* object, int position, const std::vector<Word>& args)
{
    const void* const* table = *static_cast<const void* const* const*>(object);
    std::array<Word, kMaxArguments> words{};
    std::copy_n(args.begin(), std::min<std::size_t>(args.size(), kMaxArguments), words.begin());
    ProbeResult r{};
    r.result = callThroughSlot(object, &table[position], words.data(), std::int32_t(args.size()), &r.stackDelta,
                               offsetOfCalls);
    return r;
}

ProbeResult callExport(const void* function)
{
    const std::array<Word, kMaxArguments> none{};
    ProbeResult r{};
    r.result = callThroughSlot(nullptr, &function, none.data(), 0, &r.stackDelta, offsetOfCalls);
    return r;
}

}  // namespace morvane::winhost
