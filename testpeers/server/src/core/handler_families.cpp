// The list of request families the server answers. A new family adds its
// own file with a register_..._requests function and one line here.
#include "cvn/testserver/handler.hpp"

namespace cvn::testserver {

// These declarations stand here and not in a shared header, so a definition with other parameters
// shows up only when linking. Their order has no effect; the order of the calls below does.
void register_session_requests(HandlerRegistry& registry);
void register_active_requests(HandlerRegistry& registry);
void register_security_requests(HandlerRegistry& registry);
void register_table_requests(HandlerRegistry& registry);
void register_report_requests(HandlerRegistry& registry);
void register_process_requests(HandlerRegistry& registry);
void register_outline_requests(HandlerRegistry& registry);
void register_object_requests(HandlerRegistry& registry);
void register_partition_requests(HandlerRegistry& registry);
void register_app_requests(HandlerRegistry& registry);
void register_filter_requests(HandlerRegistry& registry);
void register_dbinfo_requests(HandlerRegistry& registry);
void register_srvinfo_requests(HandlerRegistry& registry);
void register_annex_requests(HandlerRegistry& registry);
void register_otlchg_requests(HandlerRegistry& registry);
void register_sql_requests(HandlerRegistry& registry);
void register_member_query_ex_requests(HandlerRegistry& registry);
void register_file_requests(HandlerRegistry& registry);
void register_load_requests(HandlerRegistry& registry);
void register_dimbuild_requests(HandlerRegistry& registry);

// Call order matters in two ways: HandlerRegistry::add lets a later registration replace an
// earlier one for the same code, and wrap returns false when its code has no handler yet. A family
// that wraps another's handler must therefore come after it.
void register_all_families(HandlerRegistry& registry) {
    register_session_requests(registry);
    register_active_requests(registry);
    register_security_requests(registry);
    register_table_requests(registry);
    register_report_requests(registry);
    register_process_requests(registry);
    register_outline_requests(registry);
    register_object_requests(registry);
    register_partition_requests(registry);
    register_app_requests(registry);
    register_filter_requests(registry);
    register_dbinfo_requests(registry);
    register_srvinfo_requests(registry);
    register_annex_requests(registry);
    register_otlchg_requests(registry);
    register_member_query_ex_requests(registry);
    register_sql_requests(registry);   // after the process family: wraps its poll
    // Where two families wrap the same code, the one registered later is the outer layer: its
    // wrapper runs first and receives the earlier wrapper as its original. Swapping such calls
    // changes the order in which they act.
    register_file_requests(registry);  // likewise
    register_load_requests(registry);
    register_dimbuild_requests(registry);
}

}  // namespace cvn::testserver
