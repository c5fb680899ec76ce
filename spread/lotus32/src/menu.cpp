// The add-in menu, the hook menu slots and the hook commands. Menu texts
// come from the module's string table through the layer's string loader;
// every 1-2-3 menu call is a trapped product call, and the first failure
// ends the operation without a message.
#include "menu.hpp"

#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "addin_object.hpp"
#include "cvn/util/library_trust.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvnsheet.h"
#include "documents.hpp"
#include "layer.hpp"
#include "seams.hpp"

namespace cvn::lotus32 {

namespace {

namespace w = cvn::winui;

// 1-2-3 menu members.
enum : std::uint32_t {
    kMenuBar = 0x01006017,
    kAddItem = 0x01004D00,
    kAddSeparator = 0x01004D01,
    kRemoveItem = 0x01004D03,
    kItemMenu = 0x01004D04,
    kCheckItem = 0x01004D09,
    kUncheckItem = 0x01004D0A,
};
// The top-level item's place in the menu bar, and the end of a menu.
constexpr std::int32_t kTitlePosition = -2;
constexpr std::int32_t kAppend = -1;

constexpr std::int32_t kDuplicate = -10;
constexpr std::int32_t kNoFreeSlot = -4;
constexpr std::uint16_t kLoadStringOrdinal = 61;

struct Row {
    const char* text;
    const char* status;
    const char* sub;
};
// Items 1 to 25; a null text is a separator (its three strings absent).
constexpr Row kRows[kMenuItems] = {
    {"Získat &data", " Získání dat podle aktuálního pohledu", "LSXCvnRetrieve"},
    {"&Zachovat pouze", " Získání dat pouze pro vybrané členy", "LSXCvnKeepOnly"},
    {"&Odstranit pouze", " Odstranění dat pouze pro vybrané členy", "LSXCvnRemoveOnly"},
    {"Při&blížit", " Získání dat pro synovské členy vybraných členů", "LSXCvnZoomIn"},
    {"Oddál&it", " Získání dat pro rodičovské členy vybraných členů", "LSXCvnZoomOut"},
    {"Pi&votovat", " Přehození orientace řádků a sloupců v pohledu", "LSXCvnPivot"},
    {"Navi&gace bez dat", " Navigace s daty nebo bez dat", "LSXCvnNavWOData"},
    {"Propoje&né objekty...", " Vyvolání okna Procházení propojených objektů", "LSXCvnLinkedObj"},
    {"Průvod&ce pro získávání dat...", " Definice dotazu pomocí Průvodce pro získávání dat",
     "LSXCvnRetrievalWiz"},
    {nullptr, nullptr, nullptr},
    {"&Anulovat", " Anulace poslední operace získávání dat, pivotování nebo přiblížení/oddálení",
     "LSXCvnRedizAroz"},
    {"Volb&y...", " Úprava chování systému Corvane a způsob zobrazování dat", "LSXCvnOptions"},
    {"Výbě&r členů...", " Procházení osnovy databáze a výběr členů", "LSXCvnMemberSel"},
    {"&Měnová sestava...", " Provedení okamžité konverze měny", "LSXCvnCurrencyRpt"},
    {"&Kaskáda...", " Vytvoření více listů pro synovské členy vybraných členů", "LSXCvnCascade"},
    {nullptr, nullptr, nullptr},
    {"Zí&skat data a uzamknout", " Získání dat a uzamknutí databázových buněk podle aktuálního pohledu",
     "LSXCvnRetrieveNLock"},
    {"&Uzamknout", " Uzamknutí databázových buněk podle aktuálního pohledu", "LSXCvnLock"},
    {"Od&emknout", " Odemknutí databázových buněk", "LSXCvnUnlock"},
    {"&Poslat", " Aktualizace databáze hodnotami z tabulkového procesoru", "LSXCvnSend"},
    {"Ka&lkulace...", " Přepočítání tabulky", "LSXCvnCalc"},
    {nullptr, nullptr, nullptr},
    {"Připo&jit...", " Připojení k databázi Corvane", "LSXCvnConnect"},
    {"Odpoji&t...", " Uzavření spojení pro aktuální soubor", "LSXCvnDisconnect"},
    {"Nápověda &Corvane", " Zobrazení nápovědy pro přídavný modul tabulkového procesoru",
     "LSXCvnCorvaneHelp"},
};

// A text of the module's string table through the layer's loader: a
// CSLAlloc copy (empty for a missing id), null when the allocation fails.
struct LoadedText {
    LayerBlock<char> block;
    explicit LoadedText(std::uint16_t id) {
        using LoadFn = decltype(&LoadResStringAlloc);
        auto* load = reinterpret_cast<LoadFn>(import_address(kLoadStringOrdinal));
        if (load != nullptr)
            block.reset(load(static_cast<CSL_HMODULE>(const_cast<void*>(seams::module_handle())), 0, id));
    }
    const char* text() const { return block.get(); }
    bool loaded() const { return block != nullptr; }
};

// An engine string made from a narrow text, released when it ends.
struct EngineText {
    LsxString s = 0;
    Status rc = 0;
    explicit EngineText(const char* text) { rc = extension().services->string_from_narrow(text, &s); }
    ~EngineText() {
        if (s != 0) extension().services->string_release(s);
    }
    EngineText(const EngineText&) = delete;
    EngineText& operator=(const EngineText&) = delete;
    LsxArg arg() const {
        LsxArg a{};
        a.type = LSX_T_STRING;
        a.value.str = s;
        return a;
    }
};

// A narrow text by address (menu texts are never an empty value).
LsxArg narrow_arg(const char* text) {
    LsxArg a{};
    a.type = LSX_T_TEXTREF;
    a.value.ptr = const_cast<char*>(text != nullptr ? text : "");
    return a;
}

LsxArg object_arg(LsxObjectRef ref) {
    LsxArg a{};
    a.type = LSX_T_OBJECT;
    a.value.ref = ref;
    return a;
}

// A member of a product object that answers an object, held in out; an
// answer of none is a failure here.
Status object_call(AddinObject& o, LsxObjectRef on, std::int32_t message, std::uint32_t member, LsxArg* args,
                   std::uint16_t count, Ref& out) {
    if (const Status rc = object_member(o, on, message, member, args, count, out); !rc.ok()) return rc;
    return out.valid() ? 0 : 1;
}

Status add_item(AddinObject& o, LsxObjectRef menu, std::int32_t position, LsxArg text, LsxArg status,
                const char* sub) {
    LsxArg args[5] = {long_arg(position), text, status, object_arg(o.menu_callback), narrow_arg(sub)};
    return product_call(o, menu, LSX_CM_CALL, kAddItem, args, 5, nullptr);
}

std::string hook_sub(std::int32_t slot) {
    char sub[32];
    std::snprintf(sub, sizeof sub, "LSXCustomFunc%i", static_cast<int>(kFirstHookCode + slot));
    return sub;
}

// The item of a hook slot at the end of the add-in menu: the menu text
// as an engine string when the menu is built, as the OEM text the
// installation converts (the identity for our UTF-8 texts) when it is
// added at once; the status text unconverted in both.
Status add_hook_item(AddinObject& o, std::int32_t slot, bool engine_menu_text) {
    const HookSlot& h = extension().hook_slots[slot];
    const std::string sub = hook_sub(slot);
    if (!engine_menu_text)
        return add_item(o, o.addin_menu, kAppend, narrow_arg(h.menu_text.get()),
                        narrow_arg(h.status_text.get()), sub.c_str());
    EngineText text(h.menu_text != nullptr ? h.menu_text.get() : "");
    if (!text.rc.ok()) return text.rc;
    return add_item(o, o.addin_menu, kAppend, text.arg(), narrow_arg(h.status_text.get()), sub.c_str());
}

// What a build has put in place so far, for taking it away again when
// the build does not end.
struct MenuBuild {
    AddinObject* object;
    bool title_added = false;
    bool whole = false;
};

Status build_steps(MenuBuild& b) {
    AddinObject& o = *b.object;
    Ref bar;
    if (const Status rc = object_call(o, o.application, LSX_CM_GET, kMenuBar, nullptr, 0, bar); !rc.ok())
        return rc;
    // The top-level item.
    {
        LoadedText title(kStrMenuTitle), status(kStrMenuStatus);
        if (title.loaded() && status.loaded() && *title.text() != '\0' && *status.text() != '\0') {
            EngineText t(title.text()), s(status.text());
            if (!t.rc.ok()) return t.rc;
            if (!s.rc.ok()) return s.rc;
            if (const Status rc = add_item(o, bar.get(), kTitlePosition, t.arg(), s.arg(), ""); !rc.ok())
                return rc;
            b.title_added = true;
        }
    }
    Ref menu;
    LsxArg at = long_arg(kTitlePosition);
    if (const Status rc = object_call(o, bar.get(), LSX_CM_CALL, kItemMenu, &at, 1, menu); !rc.ok())
        return rc;
    // The add-in menu is kept with a use of its own until Deletemenu or the
    // object's end.
    if (const Status rc = product_call(o, menu.get(), LSX_CM_ADD_USE, 0, nullptr, 0, nullptr); !rc.ok())
        return rc;
    o.addin_menu = menu.get();
    // The rows; a row whose texts cannot be loaded is skipped, and the
    // positions of the rows after it stay as they are.
    for (std::int32_t n = 1; n <= kMenuItems; ++n) {
        const auto id = static_cast<std::uint16_t>(n);
        LoadedText text(id);
        LoadedText status(static_cast<std::uint16_t>(kStatusBase + id));
        LoadedText sub(static_cast<std::uint16_t>(kSubBase + id));
        if (!text.loaded() || !status.loaded() || !sub.loaded()) continue;
        EngineText t(text.text()), s(status.text());
        if (!t.rc.ok()) return t.rc;
        if (!s.rc.ok()) return s.rc;
        Status rc = 0;
        if (*text.text() != '\0') {
            rc = add_item(o, o.addin_menu, n - 1, t.arg(), s.arg(), sub.text());
        } else {
            LsxArg position = long_arg(n - 1);
            rc = product_call(o, o.addin_menu, LSX_CM_CALL, kAddSeparator, &position, 1, nullptr);
        }
        if (!rc.ok()) return rc;
    }
    // The hooks installed before the menu existed.
    for (std::int32_t slot = 0; slot < kHookSlots; ++slot) {
        const HookSlot& h = extension().hook_slots[slot];
        if (h.function == nullptr || h.withdrawn) continue;
        if (const Status rc = add_hook_item(o, slot, true); !rc.ok()) return rc;
    }
    // Built only now: a build that stopped on the way is taken away whole.
    o.menu_built = 1;
    b.whole = true;
    return 0;
}

// Takes away what a build that stopped put in place: the add-in menu's
// use, and the top-level item with every row under it.
void undo_build(MenuBuild& b) {
    AddinObject& o = *b.object;
    if (valid(o.addin_menu)) {
        const LsxObjectRef menu = o.addin_menu;
        o.addin_menu = {};
        (void)product_call(o, menu, LSX_CM_DROP_USE, 0, nullptr, 0, nullptr);
    }
    if (!b.title_added) return;
    b.title_added = false;
    Ref bar;
    if (object_call(o, o.application, LSX_CM_GET, kMenuBar, nullptr, 0, bar) != 0) return;
    LsxArg at = long_arg(kTitlePosition);
    (void)product_call(o, bar.get(), LSX_CM_CALL, kRemoveItem, &at, 1, nullptr);
}

void free_slot(HookSlot& h) {
    h = HookSlot{};
}

std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

bool same_hook(const HookSlot& h, const std::string& function, const std::string& library) {
    return h.function != nullptr && strcasecmp(h.function.get(), function.c_str()) == 0 &&
           strcasecmp(h.library != nullptr ? h.library.get() : "", library.c_str()) == 0;
}

// A CSLAlloc copy of a text; 0 or the allocation's code.
Status copy_text(const std::string& text, LayerBlock<char>& out) {
    LayerBlock<char> block;
    if (const Status rc = layer_block(text.size() + 1, block); !rc.ok()) return rc;
    if (!block) return kOutOfMemory;
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    out = std::move(block);
    return 0;
}

}  // namespace

void register_menu_strings() {
    w::Module* m = w::module(kModuleName);
    for (std::int32_t n = 1; n <= kMenuItems; ++n) {
        const Row& r = kRows[n - 1];
        if (r.text == nullptr) continue;
        const auto id = static_cast<std::uint32_t>(n);
        m->add_string(id, r.text);
        m->add_string(kStatusBase + id, r.status);
        m->add_string(kSubBase + id, r.sub);
    }
    m->add_string(kStrMenuTitle, "Cor&vane");
    m->add_string(kStrMenuStatus, "Access to Corvane");
}

void build_menu(AddinObject& o, LsxObjectRef callback) {
    if (o.menu_built != 0) return;
    o.menu_callback = callback;
    // The whole build runs in one engine trap: an error the engine raises,
    // in a menu text's conversion as in a menu call, ends it quietly.
    const LsxServices* svc = extension().services;
    if (svc == nullptr) return;
    MenuBuild b{&o};
    (void)svc->trap([](void* build) { (void)build_steps(*static_cast<MenuBuild*>(build)); }, &b);
    if (b.whole) return;
    // A menu half built would stay until Deletemenu: it is taken away, in
    // a trap of its own, so that Getmenu can build it again.
    (void)svc->trap([](void* build) { undo_build(*static_cast<MenuBuild*>(build)); }, &b);
}

void remove_menu(AddinObject& o, LsxObjectRef application) {
    if (o.menu_built == 0) return;
    Ref bar;
    if (object_call(o, application, LSX_CM_GET, kMenuBar, nullptr, 0, bar) != 0) return;
    LsxArg at = long_arg(kTitlePosition);
    if (product_call(o, bar.get(), LSX_CM_CALL, kRemoveItem, &at, 1, nullptr) != 0) return;
    // The menu is gone; a failing release was posted by the error hook.
    if (valid(o.addin_menu)) (void)product_call(o, o.addin_menu, LSX_CM_DROP_USE, 0, nullptr, 0, nullptr);
    o.addin_menu = {};
    o.menu_built = 0;
}

void clear_hook_slots() {
    for (HookSlot& h : extension().hook_slots) free_slot(h);
}

namespace {

Status install(CslHookRecord* hook, std::int32_t check) {
    if (hook == nullptr) return 1;
    const std::string function = field(hook->custom_function, sizeof hook->custom_function);
    const std::string library = field(hook->library_path, sizeof hook->library_path);
    HookSlot* slots = extension().hook_slots;
    // 1. A removal: the slot stays taken and its item stays in the menu,
    // but the hook's command is withdrawn, so picking it runs nothing.
    // The slot is the one the record's menu position names when that slot
    // holds the hook, else the first one holding it still in use.
    if (hook->installed == 0) {
        const std::int32_t named = hook->menu_position;
        if (named < kHookSlots && same_hook(slots[named], function, library)) {
            slots[named].withdrawn = true;
            return 0;
        }
        for (std::int32_t i = 0; i < kHookSlots; ++i) {
            if (!slots[i].withdrawn && same_hook(slots[i], function, library)) {
                slots[i].withdrawn = true;
                break;
            }
        }
        return 0;
    }
    // 2. A known hook when asked.
    if (check != 0) {
        for (std::int32_t i = 0; i < kHookSlots; ++i) {
            if (same_hook(slots[i], function, library)) return kDuplicate;
        }
    }
    // 3. The first free slot.
    std::int32_t slot = 0;
    while (slot < kHookSlots && slots[slot].function != nullptr) ++slot;
    if (slot == kHookSlots) return kNoFreeSlot;
    // 4. The texts; the slot number into the record.
    HookSlot h;
    Status rc = copy_text(library, h.library);
    if (rc.ok()) rc = copy_text(function, h.function);
    if (rc.ok()) rc = copy_text(field(hook->context_help, sizeof hook->context_help), h.context_help);
    if (rc.ok()) rc = copy_text(field(hook->menu_text, sizeof hook->menu_text), h.menu_text);
    if (rc.ok()) rc = copy_text(field(hook->status_help, sizeof hook->status_help), h.status_text);
    if (!rc.ok()) {
        free_slot(h);
        return rc;
    }
    slots[slot] = std::move(h);
    hook->menu_position = static_cast<std::uint16_t>(slot);
    // 5. Its item at once when the menu exists, else Getmenu adds it. A
    // failing add gives the slot back: the layer drops the hook then.
    AddinObject* o = extension().addin;
    if (o != nullptr && o->menu_built != 0 && valid(o->addin_menu)) {
        if (rc = add_hook_item(*o, slot, false); !rc.ok()) {
            free_slot(slots[slot]);
            return rc;
        }
    }
    return 0;
}

}  // namespace

std::int32_t install_addin_function(CslHookRecord* hook, std::int32_t check) {
    return cvn::guard(kCallbackCodes, [&] { return install(hook, check); });
}

std::int32_t run_hook_command(std::int32_t slot) {
    return cvn::guard(kCallbackCodes, [&]() -> Status {
        if (slot < 0 || slot >= kHookSlots) return 1;
        const HookSlot& h = extension().hook_slots[slot];
        if (h.function == nullptr || h.withdrawn) return 1;
        // The library path comes from the user's profile: only a library the
        // user (or root) alone can have put there is loaded, through the
        // file the trust rule checked.
        if (h.library == nullptr) return 1;
        void* library = cvn::util::load_trusted_library(h.library.get(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return 1;
        struct Close {
            void* library;
            ~Close() { dlclose(library); }
        } close{library};
        // The command answers nothing the layer reads: the run is the result.
        using CustomFn = std::int32_t (*)();
        if (auto* fn = reinterpret_cast<CustomFn>(dlsym(library, h.function.get())); fn != nullptr)
            (void)fn();
        return Status();
    });
}

std::int32_t set_navigation_check(std::int32_t on) {
    return cvn::guard(kCallbackCodes, [&]() -> Status {
        AddinObject* o = extension().addin;
        if (o == nullptr || !valid(o->application)) return 1;
        if (o->menu_built == 0 || !valid(o->addin_menu)) return Status();
        // The check mark is only shown: a failing call was posted by the
        // error hook, and the layer's option stands either way.
        LsxArg item = long_arg(kNavigationItem);
        (void)product_call(*o, o->addin_menu, LSX_CM_CALL, on != 0 ? kCheckItem : kUncheckItem, &item, 1,
                           nullptr);
        return Status();
    });
}

}  // namespace cvn::lotus32
