// The drill-through client's reply readers on a reply's items as the
// service could send them (status reply, login reply, report entries,
// column descriptors, data blocks, filter values).
// Input: byte 0 picks the reader (value % 6), byte 1 the columns a data
// request asked for; then items, each {u16 type, u16 length, bytes}
// little-endian, up to the end of the input (a cut last item is cut short).
#include <cstdint>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "reply_readers.hpp"

namespace {

using cvn::dtapi::ItemList;

std::vector<ItemList::Item> items_of(cvn::ByteReader& r) {
    std::vector<ItemList::Item> items;
    while (r.remaining() >= 4) {
        ItemList::Item item;
        item.type = r.u16();
        const std::uint16_t length = r.u16();
        const auto bytes = r.take(std::min<std::size_t>(length, r.remaining()));
        item.bytes.assign(bytes.begin(), bytes.end());
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    cvn::ByteReader r(data, size);
    const std::uint8_t plan = r.u8();
    const std::int32_t columns = r.u8();
    ItemList items(items_of(r));
    switch (plan % 6) {
        case 0: {
            cvn::dtapi::StatusReply reply;
            (void)cvn::dtapi::read_status(items, reply);
            break;
        }
        case 1: {
            std::int32_t id = 0;
            (void)cvn::dtapi::read_session_id(items, id);
            break;
        }
        case 2: {
            std::vector<cvn::dtapi::WireEntry> entries;
            if (cvn::dtapi::read_entries(items, entries).ok())
                for (const auto& e : entries) (void)cvn::dtapi::encode_entry(e);
            break;
        }
        case 3: {
            std::vector<cvn::dtapi::DescriptorBytes> descriptors;
            if (cvn::dtapi::read_descriptors(items, descriptors).ok())
                for (const auto& d : descriptors) {
                    const cvn::dtapi::DescriptorFields f = cvn::dtapi::descriptor_fields(d);
                    (void)cvn::dtapi::with_choices(d, {f.display_order, f.sort_position, f.sort_direction,
                                                       f.filter_only != 0, f.condition});
                }
            break;
        }
        case 4: {
            std::int32_t running = 0;
            cvn::dtapi::DataBlock block;
            if (cvn::dtapi::read_data_block(items, columns, running, block).ok() &&
                block.cells.size() !=
                    static_cast<std::size_t>(block.rows) * static_cast<std::size_t>(block.columns))
                __builtin_trap();
            break;
        }
        default: {
            std::vector<std::string> values;
            (void)cvn::dtapi::read_filter_values(items, values);
            break;
        }
    }
    return 0;
}
