// The stand-in 1-2-3's driving interface and its host-side script: the
// script creates the add-in object, asks it for the menu, starts it with
// dispatch code 100, turns the add-in's window hook on (off again when it
// stops), and holds the subs the menu items and macros run, each calling
// Cvndispatch with its code on the active sheet.
#include <algorithm>
#include <array>
#include <filesystem>

#include "app_impl.hpp"
#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// The class number of the add-in's class.
constexpr std::uint16_t kAddinClass = 28;
// start_addin sends this code itself; it is missing from kSubs, so no menu item or macro can send
// it through run_sub.
constexpr std::int16_t kStartCode = 100;

// Two subs may share a code: LSXCvnZoomIn and SubCvnZoomIn both send 103. Lookups therefore go
// from name to code, and a code alone does not tell which sub ran.
struct SubCode {
    std::string_view sub;
    std::int16_t code;
};

// The host script's subs and the dispatch codes they send.
constexpr std::array<SubCode, 30> kSubs{{
    {"LSXCvnRetrieve", 101},    {"LSXCvnKeepOnly", 102},   {"LSXCvnRemoveOnly", 122},
    {"LSXCvnZoomIn", 103},      {"LSXCvnZoomOut", 104},    {"LSXCvnPivot", 105},
    {"LSXCvnNavWOData", 123},   {"LSXCvnLinkedObj", 124},  {"LSXCvnRetrievalWiz", 106},
    {"LSXCvnRedizAroz", 107},   {"LSXCvnOptions", 108},    {"LSXCvnMemberSel", 109},
    {"LSXCvnCurrencyRpt", 110}, {"LSXCvnCascade", 111},    {"LSXCvnRetrieveNLock", 112},
    {"LSXCvnLock", 113},        {"LSXCvnUnlock", 114},     {"LSXCvnSend", 115},
    {"LSXCvnCalc", 116},        {"LSXCvnConnect", 117},    {"LSXCvnDisconnect", 118},
    {"LSXCvnCorvaneHelp", 119}, {"LSXCustomFunc151", 151}, {"LSXCustomFunc152", 152},
    {"LSXCustomFunc153", 153},  {"LSXCustomFunc154", 154}, {"SubCvnZoomIn", 103},
    {"SubCvnZoomOut", 104},     {"SubCvnPivot", 105},      {"SubCvnZoomAcross", 120},
}};
// Kept out of kSubs because it sends no dispatch code; has_sub and run_sub both test for it before
// they search the table.
constexpr std::string_view kPrintSub = "SubCvnPrintActiveDoc";

// The add-in's exports that turn its window hook on and off.
constexpr std::string_view kHookOn = "ExternCInitCvnHook";
constexpr std::string_view kHookOff = "ExternCTermCvnHook";
using HookSwitch = std::int32_t (*)();

// 1-2-3's own top-level menus.
constexpr std::array<std::string_view, 8> kBarTitles{"&File",  "&Edit",  "&View",   "&Create",
                                                     "&Range", "&Sheet", "&Window", "&Help"};

// The status is read only when the call was sent; otherwise the log gets the error text instead.
std::string member_text(const MemberResult& r) {
    if (!r.sent) return "failed: " + r.error;
    return "status " + std::to_string(r.status);
}

}  // namespace

// Builds the bar as menu 1 and gives each title a submenu id from next_menu: "&File" gets 2,
// "&Help" gets 9, and the next menu made gets 10.
Lotus123::Impl::Impl(Host& h, std::string f) : host(h), folder(std::move(f)) {
    Menu bar;
    for (const std::string_view title : kBarTitles) {
        MenuItem item;
        item.text = std::string(title);
        item.submenu = next_menu++;
        // The index alone inserts an empty menu, so the submenu id of a built-in title resolves
        // before anything has been added under it.
        menus[item.submenu];
        bar.items.push_back(std::move(item));
    }
    // pick_menu looks up menu 1 and uses the result without a test, so this entry must stay for
    // the life of the object.
    menus[1] = std::move(bar);
}

Lotus123::Impl::~Impl() {
    // Frees the blocks still listed as handed out. A block must come from malloc or its kin to be
    // listed here, and one freed earlier must leave the map first or it would be freed twice.
    for (auto& [block, a] : arrays) std::free(block);
}

// Lets the sheet automation object turn down an unknown command before queueing it. It must accept
// the same names as run_sub, or a command would be queued that the script cannot run.
bool Lotus123::Impl::has_sub(std::string_view sub) const {
    if (iequal(sub, kPrintSub)) return true;
    for (const SubCode& s : kSubs) {
        if (iequal(s.sub, sub)) return true;
    }
    return false;
}

void Lotus123::Impl::switch_hook(int ext, std::string_view name) {
    // Callers pass hook_ext as it stands, so switching off when no hook is on ends here and leaves
    // no log entry.
    if (ext == 0) return;
    const bool on = name == kHookOn;
    // Set before the export is looked up, so switching off clears it even when the export is
    // missing, and a later stop does not try again.
    hook_ext = on ? ext : 0;
    auto* fn = reinterpret_cast<HookSwitch>(host.resolve(ext, name));
    if (fn == nullptr) {
        script_log.push_back(std::string(name) + ": not exported");
        return;
    }
    script_log.push_back(std::string(name) + " -> " + std::to_string(fn()));
}

// The result tells whether the script has such a sub, not whether its work succeeded: a missing
// document, a missing add-in object or a failed dispatch shows only in script_log.
bool Lotus123::Impl::run_sub(std::string_view sub) {
    if (iequal(sub, kPrintSub)) {
        const Document* d = active();
        script_log.push_back(std::string(kPrintSub) + (d != nullptr ? " " + d->name : " (no document)"));
        // The script log notes each run, but calls gets a print entry only when there was a
        // document to print.
        if (d != nullptr) calls.push_back("print " + d->name);
        return true;
    }
    for (const SubCode& s : kSubs) {
        if (!iequal(s.sub, sub)) continue;
        if (addin == 0) {
            script_log.push_back(std::string(s.sub) + ": no add-in object");
            return true;
        }
        const Document* d = active();
        // Names the active sheet together with its document: sheet "A" of document "Q1" becomes
        // "<<Q1>>A". Without a document the text is empty and the dispatch is still sent. The
        // index must be valid, so an active document needs at least one sheet.
        const std::string sheet = d != nullptr ? "<<" + d->name + ">>" + d->sheets[d->active]->name : "";
        const MemberResult r = host.call_method(
            addin, "Cvndispatch",
            {Arg::integer(s.code), Arg::object(hand_out({ProductKind::Application})), Arg::str(sheet)});
        script_log.push_back("Cvndispatch " + std::to_string(s.code) + " \"" + sheet + "\" -> " +
                             member_text(r));
        return true;
    }
    script_log.push_back("no sub " + std::string(sub));
    return false;
}

// ---- Lotus123 ----

Lotus123::Lotus123(std::string folder) : host_(std::make_unique<Host>()) {
    // This overload reports a failure through ec instead of throwing, so construction goes on. It
    // must run before the folder string is moved into Impl below.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Impl keeps a reference to the engine, so host_ has to exist before it.
    impl_ = std::make_unique<Impl>(*host_, std::move(folder));
    impl_->instance = host_->new_instance();
    impl_->register_classes();
    impl_->start_windows();
}

Lotus123::~Lotus123() {
    // The script's end turns a window hook still on off, before the engine
    // unloads the add-in that holds it; then the engine ends: extensions
    // release what they hold while 1-2-3's objects still answer.
    impl_->switch_hook(impl_->hook_ext, kHookOff);
    // From here on the host reference inside Impl names a destroyed object, so the two stop calls
    // below must not use it.
    host_.reset();
    // The automation objects refer back to Impl, so the registration has to be withdrawn while
    // impl_ still exists.
    impl_->stop_automation();
    impl_->stop_windows();
    impl_.reset();
}

Host& Lotus123::engine() {
    return *host_;
}

LsxInstance Lotus123::instance() const {
    return impl_->instance;
}

LsxObjectRef Lotus123::application() const {
    return impl_->hand_out({ProductKind::Application});
}

// An empty name skips the clash test and leaves the naming to make_document, so callers should use
// the returned name. An empty result means the name was already open, which is also noted among
// the refusals.
std::string Lotus123::new_document(std::string_view name) {
    if (!name.empty() && impl_->document_named(name) != nullptr) {
        impl_->refuse("new document: " + std::string(name) + " is open");
        return {};
    }
    const std::string made = impl_->make_document(std::string(name)).name;
    impl_->sync_windows();
    return made;
}

std::string Lotus123::open_document(std::string_view file) {
    const Document* d = impl_->open(file);
    impl_->sync_windows();
    return d != nullptr ? d->name : std::string();
}

bool Lotus123::activate(std::string_view document) {
    Document* d = impl_->document_named(document);
    if (d == nullptr) return false;
    // Only the id changes here; sync_windows then brings the focus and the registered automation
    // object in line with it.
    impl_->active_document = d->id;
    impl_->sync_windows();
    return true;
}

std::vector<std::string> Lotus123::documents() const {
    std::vector<std::string> out;
    for (const auto& d : impl_->documents) out.push_back(d->name);
    return out;
}

std::string Lotus123::active_document() const {
    const Document* d = impl_->active();
    return d != nullptr ? d->name : std::string();
}

std::string Lotus123::active_sheet_text() const {
    const Document* d = impl_->active();
    return d != nullptr ? "<<" + d->name + ">>" + d->sheets[d->active]->name : std::string();
}

bool Lotus123::new_sheet() {
    Document* d = impl_->active();
    if (d == nullptr) return false;
    // The new sheet goes right behind the active one and becomes active itself: with sheet 0
    // active, index 1 is passed and active then becomes 1.
    impl_->add_sheet(*d, d->active + 1);
    ++d->active;
    return true;
}

bool Lotus123::save_as(std::string_view file) {
    Document* d = impl_->active();
    const bool saved = d != nullptr && impl_->save(*d, file);
    impl_->sync_windows();
    return saved;
}

bool Lotus123::close_document(std::string_view document) {
    Document* d = impl_->document_named(document);
    // close gets the id, and d is not read afterwards because the document it points to may be
    // gone.
    const bool closed = d != nullptr && impl_->close(d->id);
    impl_->sync_windows();
    return closed;
}

bool Lotus123::type(std::string_view cell, std::string_view text) {
    const auto at = impl_->locate(cell);
    // Only a single cell can be typed into: "B2..D5" spans 4 rows and 3 columns and is turned
    // down.
    if (!at || at->second.rows() != 1 || at->second.columns() != 1) return false;
    impl_->enter(*at->first, at->second.r0, at->second.c0, text);
    return true;
}

// Nullopt means the address did not resolve, while an empty string means the cell has no entry.
// For a range only the first cell counts, so "B2..D5" reads B2.
std::optional<std::string> Lotus123::contents(std::string_view cell) const {
    const auto at = impl_->locate(cell);
    if (!at) return std::nullopt;
    const auto it = at->first->cells.find({at->second.r0, at->second.c0});
    return it != at->first->cells.end() ? it->second.contents : std::string();
}

std::optional<std::string> Lotus123::view(std::string_view cell, std::int32_t kind) const {
    const auto at = impl_->locate(cell);
    if (!at || (kind != kKindLabel && kind != kKindFormula && kind != kKindNumber)) return std::nullopt;
    // locate resolves against the active document, so once it has succeeded active() is not null.
    return impl_->view_text(*impl_->active(), *at->first, at->second.r0, at->second.c0, kind);
}

std::optional<double> Lotus123::value(std::string_view cell) const {
    const auto at = impl_->locate(cell);
    if (!at) return std::nullopt;
    return impl_->numeric(*impl_->active(), *at->first, at->second.r0, at->second.c0);
}

std::vector<std::string> Lotus123::formats(std::string_view cell) const {
    const auto at = impl_->locate(cell);
    if (!at) return {};
    const auto it = at->first->cells.find({at->second.r0, at->second.c0});
    return it != at->first->cells.end() ? it->second.formats : std::vector<std::string>{};
}

bool Lotus123::select(std::string_view range) {
    const auto at = impl_->locate(range);
    if (!at) return false;
    Document* d = impl_->active();
    // locate returns the sheet but not its index, so the index is found by comparing pointers.
    // Selecting on another sheet thus makes that sheet the active one.
    for (std::size_t i = 0; i < d->sheets.size(); ++i) {
        if (d->sheets[i].get() == at->first) d->active = i;
    }
    // A flag left set would make the select below move only the pointer and leave the old
    // selection in place.
    at->first->keep_selection = false;
    impl_->select(*at->first, at->second);
    return true;
}

// Sets the pointer of the addressed sheet without activating that sheet or touching its selection,
// so pointer() shows the change only if the sheet is the active one.
bool Lotus123::move_pointer(std::string_view cell) {
    const auto at = impl_->locate(cell);
    if (!at || at->second.rows() != 1 || at->second.columns() != 1) return false;
    at->first->pointer_row = at->second.r0;
    at->first->pointer_col = at->second.c0;
    return true;
}

void Lotus123::set_pointer_span(std::int32_t rows, std::int32_t columns) {
    // Both counts are held at 1 or more: a span of 0 rows and -3 columns is stored as 1 and 1.
    impl_->pointer_rows = std::max(rows, 1);
    impl_->pointer_columns = std::max(columns, 1);
}

std::string Lotus123::selection() const {
    const Document* d = impl_->active();
    if (d == nullptr) return {};
    const Sheet& s = *d->sheets[d->active];
    return range_address(s.name, s.selection);
}

std::string Lotus123::pointer() const {
    const Document* d = impl_->active();
    if (d == nullptr) return {};
    const Sheet& s = *d->sheets[d->active];
    return cell_address(s.name, s.pointer_row, s.pointer_col);
}

std::string Lotus123::dump_sheet(std::string_view sheet) const {
    Document* d = impl_->active();
    if (d == nullptr) return {};
    // An empty name stands for the active sheet; a name that matches no sheet gives an empty dump.
    const Sheet* s = sheet.empty() ? d->sheets[d->active].get() : impl_->sheet_named(*d, sheet);
    if (s == nullptr) return {};
    std::string out;
    // The map is ordered by row and then column, so B1 comes before A2 whatever the order of
    // entry.
    for (const auto& [at, cell] : s->cells) {
        out += cell_address(s->name, at.first, at.second) + " " + cell.contents;
        for (const std::string& f : cell.formats) out += " {" + f + "}";
        out += "\n";
    }
    return out;
}

void Lotus123::set_version(std::u16string text) {
    impl_->version = std::move(text);
}

std::u16string Lotus123::version() const {
    return impl_->version;
}

std::int32_t Lotus123::setting16() const {
    return impl_->setting16;
}

std::int32_t Lotus123::setting32() const {
    return impl_->setting32;
}

std::vector<std::string> Lotus123::calls() const {
    return impl_->calls;
}

std::string Lotus123::dump_menu_bar() const {
    return impl_->dump_menus();
}

bool Lotus123::pick_menu(std::string_view title, std::string_view item) {
    const auto bar = impl_->menus.find(1);
    // Both sides are compared without their "&" marks, so "File" finds "&File". An empty item text
    // picks the top-level title itself.
    const std::string want_title = strip_ampersands(title), want_item = strip_ampersands(item);
    for (const MenuItem& top : bar->second.items) {
        if (strip_ampersands(top.text) != want_title) continue;
        const MenuItem* picked = nullptr;
        if (want_item.empty()) {
            picked = &top;
        } else {
            // The loop does not stop at a match, so of several items with the same text the last
            // one is picked.
            for (const MenuItem& i : impl_->menus[top.submenu].items) {
                if (!i.separator && strip_ampersands(i.text) == want_item) picked = &i;
            }
        }
        if (picked == nullptr) return false;
        const LsxObjectRef script = impl_->hand_out({ProductKind::Script});
        // An item with no sub counts as picked although nothing runs.
        if (picked->sub.empty()) return true;
        // Both words must equal those of the script reference, the object start_addin passes to
        // Getmenu; any other callback is refused.
        if (picked->callback.class_word != script.class_word ||
            picked->callback.object_word != script.object_word) {
            impl_->refuse("menu item " + picked->text + " calls back no script object");
            return false;
        }
        // Copied because the dispatch may lead the add-in to change the menus, which could destroy
        // the item that picked points to while run_sub still reads the name.
        const std::string sub = picked->sub;
        return impl_->run_sub(sub);
    }
    return false;
}

// Returns 0 only when the object could not be created. Failures of Getmenu, the start code or the
// hook go to script_log alone, and the object stays in use.
std::uint32_t Lotus123::start_addin(int ext) {
    Impl& m = *impl_;
    std::int32_t status = 0;
    const std::uint32_t o =
        host_->create_object_with_id(m.instance, ext, LSX_CLASS_ID_BASE + kAddinClass, &status);
    m.script_log.push_back("create add-in object -> " + std::to_string(o) + " status " +
                           std::to_string(status));
    if (o == 0) return 0;
    // Stored before the calls below, so a sub run while they are under way finds the object.
    m.addin = o;
    m.addin_ext = ext;
    const Arg app = Arg::object(m.hand_out({ProductKind::Application}));
    const MemberResult menu =
        host_->call_method(o, "Getmenu", {app, Arg::object(m.hand_out({ProductKind::Script}))});
    m.script_log.push_back("Getmenu -> " + member_text(menu));
    const std::string sheet = active_sheet_text();
    const MemberResult start =
        host_->call_method(o, "Cvndispatch", {Arg::integer(kStartCode), app, Arg::str(sheet)});
    // The 100 is written out in this text, so it has to change together with kStartCode.
    m.script_log.push_back("Cvndispatch 100 \"" + sheet + "\" -> " + member_text(start));
    // The mouse gestures: the add-in's window hook on for the session.
    m.switch_hook(ext, kHookOn);
    return o;
}

// Undoes start_addin in reverse: hook off, menu deleted, object released last because Deletemenu
// still needs it. True means both calls were sent, whatever status they returned.
bool Lotus123::stop_addin() {
    Impl& m = *impl_;
    if (m.addin == 0) return false;
    m.switch_hook(m.hook_ext, kHookOff);
    const MemberResult menu =
        host_->call_method(m.addin, "Deletemenu", {Arg::object(m.hand_out({ProductKind::Application}))});
    m.script_log.push_back("Deletemenu -> " + member_text(menu));
    const MemberResult release = host_->drop_use(m.addin);
    m.script_log.push_back("release add-in object -> " + member_text(release));
    // Cleared even if the release failed, so later subs log a missing object and a second stop
    // returns false.
    m.addin = 0;
    return menu.sent && release.sent;
}

std::uint32_t Lotus123::addin_object() const {
    return impl_->addin;
}

bool Lotus123::run_sub(std::string_view sub) {
    return impl_->run_sub(sub);
}

std::vector<std::string> Lotus123::script_log() const {
    return impl_->script_log;
}

std::vector<std::string> Lotus123::leftovers() const {
    return impl_->leftovers();
}

std::vector<std::string> Lotus123::refusals() const {
    return impl_->refusals;
}

void Lotus123::answer_bad_array(BadArray kind) {
    impl_->bad_array = kind;
}

void Lotus123::raise_at_member_call(int k, std::int32_t code) {
    // Stored as an absolute count: with 12 calls served, k = 3 gives 15. Zero or a negative k
    // cancels a pending raise.
    impl_->raise_at_member = k > 0 ? impl_->member_calls + k : 0;
    impl_->raise_code = code;
}

int Lotus123::member_calls() const {
    return impl_->member_calls;
}

}  // namespace cvn::lotus
