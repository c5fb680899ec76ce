// The wire's data item types for C++ callers: one enum class over the C
// enumeration of cvnnet_items.h, and wire() for the u16 the transport's
// calls take.
#pragma once

#include <cstdint>

#include "cvnnet_items.h"

namespace cvn::net {

enum class ItemType : std::uint16_t {
    I8 = CVN_ITEM_I8,
    U8 = CVN_ITEM_U8,
    I16 = CVN_ITEM_I16,
    U16 = CVN_ITEM_U16,
    I32 = CVN_ITEM_I32,
    U32 = CVN_ITEM_U32,
    Value32 = CVN_ITEM_VALUE32,
    Value64 = CVN_ITEM_VALUE64,
    Flag = CVN_ITEM_FLAG,
    String = CVN_ITEM_STRING,
    Key = CVN_ITEM_KEY,
    Block = CVN_ITEM_BLOCK,
    Fragment = CVN_ITEM_FRAGMENT,
    Record = CVN_ITEM_RECORD,
    RequestBlock = CVN_ITEM_REQUEST_BLOCK,
    ServerMessage = CVN_ITEM_SERVER_MESSAGE,
};

// The type as the u16 of the wire and of the transport's calls.
constexpr std::uint16_t wire(ItemType type) noexcept {
    return static_cast<std::uint16_t>(type);
}

}  // namespace cvn::net
