// The test server's rules object reader on any bytes: it must refuse them
// or give settings its loader can cut records with.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cvn/testserver/free_form_load.hpp"
#include "cvn/testserver/rules_object.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::testserver;
    const Bytes file(data, data + size);
    RulesObject rules;
    std::string why;
    if (!read_rules_object(file, rules, why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (!rules.sql.empty() && rules.sql.size() != 10) std::abort();
    const std::string text(file.begin(), file.end());
    for (const std::string& record : text_records(text))
        (void)cut_record(record, RecordCut{rules.delimiter, rules.width});
    return 0;
}
