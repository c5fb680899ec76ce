// The exports of cvnnet_struct.h: thin shells over send_struct and
// receive_struct with the item sink and source of the session's message.
#include "cvnnet_struct.h"

#include "export_guard.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"

using cvn::net::guarded;

CVNNET_API int32_t nxNetSendStruct(CvnSessionBlock* session, const void* record, uint16_t kind) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST, [&] {
        cvn::net::TransportItemSink sink(*session);
        return cvn::net::records::send_struct(*session, sink, record, kind).code();
    });
}

CVNNET_API int32_t nxNetReceiveStruct(CvnSessionBlock* session, void** record, uint16_t expected_kind) {
    if (record != nullptr) *record = nullptr;
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST, [&] {
        cvn::net::TransportItemSource source(*session);
        void* out = nullptr;
        const cvn::Status st = cvn::net::records::receive_struct(*session, source, &out, expected_kind);
        if (record != nullptr) {
            *record = out;
        } else if (out != nullptr) {
            // No place for the record: it is read past and freed, as
            // nxNetReceiveData does with an item it has nowhere to put.
            (void)cvn::net::records::free_struct(*session, out, expected_kind);
        }
        return st.code();
    });
}
