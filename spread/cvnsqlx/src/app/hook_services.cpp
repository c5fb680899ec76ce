// The hook services table: its defaults and its binding by ordinal.
#include "hook_services.hpp"

namespace cvn::sqlx {
namespace {

// Negative and non-zero, so callers meet an unbound service through their ordinary failure paths:
// ReadDrillPoint, for one, shows its message and returns the -3.
constexpr std::int32_t kNoInstance = -3;

// The default of every entry: -3 whatever the arguments.
template <class R, class... A>
R not_bound(A...) {
    // The arguments are never touched, so an out parameter keeps the value its caller gave it;
    // counts must be initialised before the call.
    return kNoInstance;
}

// R and A are deduced from the slot's own type, so each entry gets a not_bound of exactly its
// signature and no cast is needed.
template <class R, class... A>
void set_default(R (*&slot)(A...)) {
    slot = &not_bound<R, A...>;
}

// The cast takes its type from the slot alone and nothing checks it against the address, so the
// ordinal must belong to that slot. A null address leaves the slot as it was.
template <class R, class... A>
void bind(R (*&slot)(A...), void* address) {
    if (address != nullptr) slot = reinterpret_cast<R (*)(A...)>(address);
}

HookServices make_defaults() {
    // Every pointer starts null here, so a new service needs its own set_default line below, or a
    // call before binding would go through a null pointer.
    HookServices s{};
    set_default(s.data_point);
    set_default(s.member_info);
    set_default(s.data_free);
    set_default(s.get_sheet_name);
    set_default(s.create_sheet);
    set_default(s.clear_sheet);
    set_default(s.put_data);
    set_default(s.sql_connect);
    set_default(s.sql_disconnect);
    set_default(s.sql_exec);
    set_default(s.sql_get_rows);
    set_default(s.sql_data_ready);
    set_default(s.sql_data_free);
    set_default(s.call_addin);
    set_default(s.sql_list_dsn);
    set_default(s.sql_get_dsn);
    set_default(s.sql_databases);
    set_default(s.sql_tables);
    set_default(s.sql_columns);
    set_default(s.get_ss_info);
    set_default(s.get_sql_column_desc);
    set_default(s.get_num_sql_columns);
    return s;
}

}  // namespace

HookServices& hook_services() {
    // Built at the first call, so the table is usable before anything is bound.
    static HookServices table = make_defaults();
    return table;
}

void reset_hook_services() {
    // Assigns into the same object, so references taken earlier stay valid and see the defaults.
    hook_services() = make_defaults();
}

int bind_hook_services(void* (*lookup)(int ordinal)) {
    if (lookup == nullptr) return 0;
    // Nothing is reset first: on a repeated bind, a service the lookup misses keeps its earlier
    // address.
    HookServices& s = hook_services();
    int bound = 0;
    for (const ServiceName& n : kHookServiceNames) {
        void* a = lookup(n.ordinal);
        if (a == nullptr) continue;
        ++bound;
        switch (n.ordinal) {
            case 4:
                bind(s.data_point, a);
                break;
            case 5:
                bind(s.member_info, a);
                break;
            case 6:
                bind(s.data_free, a);
                break;
            case 7:
                bind(s.get_sheet_name, a);
                break;
            case 8:
                bind(s.create_sheet, a);
                break;
            case 9:
                bind(s.clear_sheet, a);
                break;
            case 10:
                bind(s.put_data, a);
                break;
            case 11:
                bind(s.sql_connect, a);
                break;
            case 12:
                bind(s.sql_disconnect, a);
                break;
            case 13:
                bind(s.sql_exec, a);
                break;
            case 14:
                bind(s.sql_get_rows, a);
                break;
            case 15:
                bind(s.sql_data_ready, a);
                break;
            case 16:
                bind(s.sql_data_free, a);
                break;
            case 17:
                bind(s.call_addin, a);
                break;
            case 20:
                bind(s.sql_list_dsn, a);
                break;
            case 21:
                bind(s.sql_get_dsn, a);
                break;
            case 22:
                bind(s.sql_databases, a);
                break;
            case 23:
                bind(s.sql_tables, a);
                break;
            case 24:
                bind(s.sql_columns, a);
                break;
            case 25:
                bind(s.get_ss_info, a);
                break;
            case 26:
                bind(s.get_sql_column_desc, a);
                break;
            case 27:
                bind(s.get_num_sql_columns, a);
                break;
            default:
                // Takes back the count for a listed ordinal that has no case, so the result counts
                // filled slots only.
                --bound;
                break;
        }
    }
    return bound;
}

}  // namespace cvn::sqlx
