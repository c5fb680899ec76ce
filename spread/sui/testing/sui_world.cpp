// The option dialog tests' world: sandbox, test server, login and records.
#include "sui_world.hpp"

#include <cstdlib>
#include <cstring>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::sheetui::test {
namespace {

constexpr const char* kPassword = "Pw-sheetui-admin-3";

// The client API's blocks come from the C heap, so that CSLFree (the
// layer's or the test allocator's) frees them as the dialogs do.
std::int32_t heap_alloc(std::uint32_t size, void** block) {
    *block = std::calloc(1, size == 0 ? 1 : size);
    return *block != nullptr ? 0 : 1;
}
std::int32_t heap_realloc(std::uint32_t size, void** block) {
    void* p = std::realloc(*block, size == 0 ? 1 : size);
    if (p == nullptr) return 1;
    *block = p;
    return 0;
}
std::int32_t heap_free(void* block) {
    std::free(block);
    return 0;
}

}  // namespace

SuiWorld::SuiWorld(bool connected, const std::string& profile)
    : sheet_(std::make_unique<CslSheetConnection>()) {
    cvn::winui::reset();
    cvn::w32::clear_requests();
    sandbox_ = std::make_unique<cvn::test::Sandbox>();
    msgdb_ = std::make_unique<cvn::test::ScopedEnv>("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
    cvn::testserver::ServerOptions o;
    o.passwords.passwords = {{"admin", kPassword}};
    o.request_log = cvn::testserver::kTestRequestLog;
    server_ = std::make_unique<cvn::testserver::Server>(o);
    EXPECT_TRUE(cvn::test::start_server_for(*server_, *sandbox_));
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    init.alloc_fn = &heap_alloc;
    init.realloc_fn = &heap_realloc;
    init.free_fn = &heap_free;
    EXPECT_EQ(CvnInit(&init, &instance), 0);
    char host_name[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    EXPECT_EQ(CvnLogin(instance, host_name, user, kPassword, &count, &pairs, &context), 0);
    if (pairs != nullptr) (void)CvnFree(instance, pairs);
    std::uint16_t access = 0;
    EXPECT_EQ(CvnSetActive(context, "Acme", "Plan", &access), 0);

    put(db.server, "olap1");
    put(db.application, "Acme");
    put(db.database, "Plan");
    std::memset(sheet_.get(), 0, sizeof(CslSheetConnection));
    sheet_->context = context;
    sheet_->database_record = &db;
    if (!profile.empty()) {
        write_profile(profile);
        EXPECT_EQ(read_styles(), 0);
    }

    put(host.help_file, "C:\\CORVANE\\BIN\\CVNEXCEL.HLP");
    host.hostVersion = 8;
    options.owner = &host;
    global.dialog_instance = &host;
    block.context = connected ? context : nullptr;
    block.sheet_options = &options;
    block.global_options = &global;
    block.database = connected ? &db : nullptr;
    block.instance = &host;
    server_->clear_request_log();
}

SuiWorld::~SuiWorld() {
    cvn::winui::reset();
    (void)vicFreeStyles(&db.styles);
    if (context != nullptr) (void)CvnLogout(context);
    if (instance != nullptr) (void)CvnTerm(instance);
    server_.reset();
    msgdb_.reset();
    sandbox_.reset();
}

std::int32_t SuiWorld::read_styles() {
    return vicReadStyles(sheet_.get());
}

void SuiWorld::set_dimensions(const std::vector<std::string>& names) {
    auto m = server_->model();
    cvn::testserver::Database* d = m->find_database("Acme", "Plan");
    ASSERT_NE(d, nullptr);
    std::vector<cvn::testserver::Dimension> dims;
    for (const std::string& n : names) {
        cvn::testserver::Dimension dim;
        dim.name = n;
        for (const auto& old : d->dimensions)
            if (old.name == n) dim = old;
        dims.push_back(std::move(dim));
    }
    d->dimensions = std::move(dims);
}

std::string SuiWorld::profile() const {
    const std::string path = cvn::w32::profile_path("CORVANE.INI");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

void SuiWorld::write_profile(const std::string& text) const {
    const std::string path = cvn::w32::profile_path("CORVANE.INI");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace cvn::sheetui::test
