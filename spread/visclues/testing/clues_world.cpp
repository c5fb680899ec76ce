// The style store tests' world: sandbox, test server, login and records.
#include "clues_world.hpp"

#include <cstdlib>
#include <cstring>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/w32/profile.hpp"

namespace cvn::clues::test {
namespace {

// A size of 0 asks for one byte, because calloc may answer null for 0 and null has to mean failure
// here.
std::int32_t heap_alloc(std::uint32_t size, void** block) {
    *block = std::calloc(1, size == 0 ? 1 : size);
    return *block != nullptr ? 0 : 1;
}
// When realloc fails the old block is still valid and *block still points to it. Bytes added by
// growing are not zeroed.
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

// Cuts the name to size - 1 bytes, and the cleared buffer supplies the NUL: with size 8, a
// ten-letter name keeps 7 letters. The size must be at least 1.
void copy_name(char* out, std::size_t size, const char* name) {
    std::memset(out, 0, size);
    std::strncpy(out, name, size - 1);
}

}  // namespace

// The order matters: the server has to run before the login, and the login yields the context that
// CvnSetActive and the sheet need. EXPECT checks do not stop the constructor, so later steps run
// even after a failure.
StoreSession::StoreSession(const char* password, bool request_log, const char* application)
    : sheet(std::make_unique<CslSheetConnection>()) {
    sandbox_ = std::make_unique<cvn::test::Sandbox>();
    msgdb_ = std::make_unique<cvn::test::ScopedEnv>("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
    cvn::testserver::ServerOptions o;
    o.passwords.passwords = {{"admin", password}};
    if (request_log) o.request_log = cvn::testserver::kTestRequestLog;
    server_ = std::make_unique<cvn::testserver::Server>(o);
    EXPECT_TRUE(cvn::test::start_server_for(*server_, *sandbox_));
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    init.alloc_fn = &heap_alloc;
    init.realloc_fn = &heap_realloc;
    init.free_fn = &heap_free;
    EXPECT_EQ(CvnInit(&init, &instance), 0);
    char host[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    EXPECT_EQ(CvnLogin(instance, host, user, password, &count, &pairs, &context), 0);
    if (pairs != nullptr) (void)CvnFree(instance, pairs);
    std::uint16_t access = 0;
    EXPECT_EQ(CvnSetActive(context, "Acme", "Plan", &access), 0);
    // The record's application comes from the caller and may differ from the active "Acme";
    // CluesWorld passes "Budget".
    copy_name(db.server, sizeof db.server, "olap1");
    copy_name(db.application, sizeof db.application, application);
    copy_name(db.database, sizeof db.database, "Plan");
    std::memset(sheet.get(), 0, sizeof(CslSheetConnection));
    sheet->context = context;
    // The sheet holds a plain pointer to the member db, so it is valid only as long as this
    // session.
    sheet->database_record = &db;
}

// Styles are freed while the instance still exists, then the client logs out and ends before its
// server goes. The null checks cover a failed init or login.
StoreSession::~StoreSession() {
    (void)vicFreeStyles(&db.styles);
    if (context != nullptr) (void)CvnLogout(context);
    if (instance != nullptr) (void)CvnTerm(instance);
    server_.reset();
    msgdb_.reset();
    sandbox_.reset();
}

void StoreSession::set_dimensions(const std::vector<std::string>& names) {
    auto m = server_->model();
    cvn::testserver::Database* d = m->find_database("Acme", "Plan");
    ASSERT_NE(d, nullptr);
    std::vector<cvn::testserver::Dimension> dims;
    for (const std::string& n : names) {
        cvn::testserver::Dimension dim;
        dim.name = n;
        // A dimension the model already has is carried over whole, while a new name gets an
        // otherwise default one. With Year and Market present, asking for Market and Product keeps
        // Market, adds Product and drops Year.
        for (const auto& old : d->dimensions)
            if (old.name == n) dim = old;
        dims.push_back(std::move(dim));
    }
    d->dimensions = std::move(dims);
}

std::vector<std::string> StoreSession::dimensions() {
    auto m = server_->model();
    std::vector<std::string> out;
    for (const auto& d : m->find_database("Acme", "Plan")->dimensions) out.push_back(d.name);
    return out;
}

// A profile that cannot be opened reads as empty text, just like an empty one.
std::string StoreSession::profile() const {
    const std::string path = cvn::w32::profile_path("CORVANE.INI");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Replaces the whole file; binary mode keeps line ends exactly as given.
void StoreSession::write_profile(const std::string& text) const {
    const std::string path = cvn::w32::profile_path("CORVANE.INI");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

CluesWorld::CluesWorld() : StoreSession("Pw-clues-admin-7", false, "Budget") {}

}  // namespace cvn::clues::test
