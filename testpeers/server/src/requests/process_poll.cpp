// The shared process state poll: see process_poll.hpp.
#include "process_poll.hpp"

#include "cvn/testserver/record_item.hpp"

namespace cvn::testserver {

namespace {

// Puts one family's answer in front of the handler the registry holds for the process state poll.
// Each call looks up the current entry, keeps its name, service and handler, and registers the
// poll again, so wraps stack and the last one added is asked first; the earlier handler has to be
// registered before the wrap.
constexpr std::uint16_t kProcessState = 10500;
constexpr std::uint16_t kProcessStateKind = 59;
// Three words and two long words: 3 x 2 + 2 x 4 = 14 bytes.
constexpr std::uint16_t kProcessStateSize = 14;

}  // namespace

void wrap_process_poll(HandlerRegistry& registry, ProcessRunning running) {
    std::optional<HandlerRegistry::Entry> earlier = registry.find(kProcessState);
    const Service service = earlier ? earlier->service : Service::Application;
    Handler previous = earlier ? earlier->handler : Handler{};
    registry.add(kProcessState, earlier ? earlier->name : "process state", service,
                 [previous, running](Exchange& ex) {
                     const std::optional<std::uint16_t> state = running(ex);
                     if (!state) {
                         if (previous) previous(ex);
                         return;
                     }
                     if (!ex.expect_items({})) return;
                     RecordBuilder rec(kProcessStateKind, kProcessStateSize);
                     rec.u16(kShort4, 0).u16(kShort4, *state).u16(kShort4, 0).u32(kLong6, 0).u32(kValue7, 0);
                     ex.reply(Reply().add(rec.item()));
                 });
}

}  // namespace cvn::testserver
