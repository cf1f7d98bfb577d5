/*
 * Stands in for the host: it builds tables of real functions, and each function passes its
 * position and arguments to HostObject::record. That method appends the call to a shared CallLog,
 * lets an optional watcher see it, and returns the value set for the position. Objects are
 * identified in the log by address, so a test must compare against the object it handed to the
 * library, and the log must outlive every object that points to it.
 */
#include "recording_host.h"

#include <cstddef>
#include <sstream>
#include <utility>

namespace morvane::winhost {

namespace {

#if defined(__i386__)
#define HOST_CALL __attribute__((thiscall))
#else
#define HOST_CALL
#endif

// A call carries no position, so the position is a template argument and each table slot gets its
// own function. The parameter count matters as well: under thiscall the callee pops its arguments,
// and a wrong count would unbalance the stack.
template <int Entry>
Word HOST_CALL entry0(HostObject* self)
{
    return self->record(Entry, {});
}
template <int Entry>
Word HOST_CALL entry1(HostObject* self, Word a)
{
    return self->record(Entry, {a});
}
template <int Entry>
Word HOST_CALL entry2(HostObject* self, Word a, Word b)
{
    return self->record(Entry, {a, b});
}
template <int Entry>
Word HOST_CALL entry3(HostObject* self, Word a, Word b, Word c)
{
    return self->record(Entry, {a, b, c});
}
template <int Entry>
Word HOST_CALL entry4(HostObject* self, Word a, Word b, Word c, Word d)
{
    return self->record(Entry, {a, b, c, d});
}
// Entries that take 32-bit integers, recorded as such: on 64-bit Windows the
// upper half of their registers is not the caller's to define.
template <int Entry>
Word HOST_CALL entry1Int32(HostObject* self, std::int32_t a)
{
    // Going through uint32_t stops sign extension: -1 is logged as 0xffffffff on 64-bit Windows
    // too.
    return self->record(Entry, {std::uint32_t(a)});
}
template <int Entry>
Word HOST_CALL entry2Int32(HostObject* self, std::int32_t a, std::int32_t b)
{
    return self->record(Entry, {std::uint32_t(a), std::uint32_t(b)});
}

#undef HOST_CALL

template <std::size_t... Entries>
const void* const* callbacksTable(std::index_sequence<Entries...>)
{
    static const void* const table[] = {
        (Entries == kCallbacksGetLayer            ? reinterpret_cast<const void*>(&entry2Int32<Entries>)
         : Entries == kCallbacksRegisterSecondary ? reinterpret_cast<const void*>(&entry1<Entries>)
                                                  : reinterpret_cast<const void*>(&entry0<Entries>))...};
    return table;
}

const void* const* layerTable()
{
    // The order and parameter counts must agree with kLayerArguments in the header.
    static const void* const table[] = {
        reinterpret_cast<const void*>(&entry1Int32<0>), reinterpret_cast<const void*>(&entry2<1>),
        reinterpret_cast<const void*>(&entry1<2>),      reinterpret_cast<const void*>(&entry2<3>),
        reinterpret_cast<const void*>(&entry2<4>),      reinterpret_cast<const void*>(&entry3<5>),
        reinterpret_cast<const void*>(&entry3<6>),      reinterpret_cast<const void*>(&entry4<7>),
        reinterpret_cast<const void*>(&entry1<8>),      reinterpret_cast<const void*>(&entry1<9>),
    };
    return table;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CallLog& log)
{
    // Formats into a stream of its own so that std::hex and std::showbase do not stick to the
    // caller's.
    std::ostringstream s;
    s << std::hex << std::showbase << "[";
    for (const HostCall& call : log) {
        s << " entry " << std::dec << call.entry << std::hex << "(";
        for (std::size_t i = 0; i < call.args.size(); ++i) s << (i ? ", " : "") << call.args[i];
        s << ")";
    }
    return out << s.str() << " ]";
}

Word HostObject::record(int entry, std::vector<Word> args)
{
    log->push_back({this, entry, std::move(args)});
    // The call is logged before the watcher runs, and the result is read after it, so a watcher
    // may still change what this call returns.
    if (onCall) onCall(log->back());
    return results[entry];
}

HostObject makeCallbacks(CallLog& log)
{
    return {callbacksTable(std::make_index_sequence<30>()), 0, &log, std::vector<Word>(30, 0)};
}

HostObject makeLayer(CallLog& log)
{
    std::vector<Word> results(10);
    // Each entry gets a different result, such as 0x7e570003 for entry 3 on 32-bit Windows, so a
    // forwarded result shows which entry it came from.
    for (int entry = 0; entry < 10; ++entry) results[entry] = kUpperHalf + 0x7e570000u + Word(entry);
    return {layerTable(), 0, &log, results};
}

}  // namespace morvane::winhost
