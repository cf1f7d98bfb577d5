#include "thiscall_probe.h"

static_assert(sizeof(void*) == 4, "the host's process is 32-bit");

// callThroughSlot(receiver, slot, args, count, &stackDelta) -> EAX after
// `call *slot` with ECX = receiver and `count` words from `args` on the
// stack. EBX keeps the stack pointer from before the pushes; the callee must
// preserve it, as every callee-saved register.
extern "C" std::uint32_t callThroughSlot(const void* receiver, const void* slot, const std::uint32_t* args,
                                         std::int32_t count, std::int32_t* stackDelta);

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
    movl %esp, %ebx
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
    movl %ebx, %esp
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace morvane::winhost {

ProbeResult callPosition(const void* object, int position, const std::vector<Word>& args)
{
    const void* const* table = *static_cast<const void* const* const*>(object);
    ProbeResult r{};
    r.eax = callThroughSlot(object, &table[position], args.data(), std::int32_t(args.size()), &r.stackDelta);
    return r;
}

ProbeResult callExport(const void* function)
{
    ProbeResult r{};
    r.eax = callThroughSlot(nullptr, &function, nullptr, 0, &r.stackDelta);
    return r;
}

}  // namespace morvane::winhost
