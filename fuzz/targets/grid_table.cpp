// The test server's grid engine on table request blocks (10105 and 10106):
// any bytes as the block of the login admin with Acme/Plan active, on the
// shipped sample (loaded once; every input starts from that model). The
// engine must refuse a block or answer it with blocks that are whole
// records {u16 type, u16 length, payload}.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "cvn/testserver/model.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/grid_engine.hpp"

namespace {

using namespace cvn::testserver;

const Model& sample() {
    static const Model model = [] {
        Model m;
        std::string error;
        if (!load_sample_file(sample_data_path(), {}, m, error)) std::abort();
        Login& admin = m.add_login("admin", 0x50200);
        admin.app = "Acme";
        admin.db = "Plan";
        return m;
    }();
    return model;
}

void check_records(const Bytes& block) {
    std::size_t at = 0;
    while (at < block.size()) {
        if (block.size() - at < 4) std::abort();
        const std::size_t len = static_cast<std::size_t>(block[at + 2] | (block[at + 3] << 8));
        if (block.size() - at - 4 < len) std::abort();
        at += 4 + len;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Model model = sample();
    const Login login = model.logins().begin()->second;
    const grid::EngineOutcome out = grid::run_table_request(model, login, std::span(data, size));
    if (out.refusal && !out.blocks.empty()) std::abort();
    for (const Bytes& b : out.blocks) check_records(b);
    return 0;
}
