// OLE sessions counted per thread, the ProgID table with active objects,
// the running object table with its enumerator and monikers, bind
// contexts and the debugger-output channel. The tables are process-wide
// and guarded by one lock; objects are called outside it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "cvn/ole/ole.hpp"

namespace cvn::ole {

namespace {

// Counted per thread, so a session opened on one thread does not let another pass the checks in
// GetActiveObject, CreateBindCtx and GetRunningObjectTable.
thread_local int t_sessions = 0;

// The one set of tables for all threads. The raw pointers in active and rot each stand for one
// reference, taken when the entry is added and given back by revoke.
struct Tables {
    std::mutex lock;
    std::vector<std::pair<std::u16string, CLSID>> progids;
    std::vector<std::pair<std::uint32_t, std::pair<CLSID, IUnknown*>>> active;
    std::vector<std::pair<std::uint32_t, IUnknown*>> rot;
    // Shared by active and rot, so the two tables hand out different cookies. It starts at 1
    // because zero is the answer of a failed registration.
    std::uint32_t next_cookie = 1;
    std::uint32_t next_class = 1;
    std::string debug;
};

// Built on the first call, which the language makes thread-safe; the fields still need the lock.
Tables& tables() {
    static Tables t;
    return t;
}

// Reference counting shared by the small objects of this file.
template <class Base>
class Counted : public Base {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    // The decremented value is kept in a local because the object, and refs_ with it, may be gone
    // by the return.
    std::uint32_t Release() override {
        const std::uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    // Virtual, so that the delete in Release reaches the derived destructor, which gives back the
    // objects held there. Protected, so that outside code ends an object through Release.
    virtual ~Counted() = default;
    // Answers for IUnknown and the one interface of the derived class. A match hands out a new
    // reference; any other id nulls the output.
    HRESULT query(const IID& iid, void** out, const IID& own) {
        if (out == nullptr) return OLE_E_INVALIDARG;
        if (iid == IID_IUnknown || iid == own) {
            *out = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return OLE_E_NOINTERFACE;
    }

private:
    // Starts at one: the creator already owns a reference, so a function that stores a new object
    // in its output must not call AddRef again.
    std::atomic<std::uint32_t> refs_{1};
};

constexpr IID kIidBindCtx = {0xC0E10003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x03}};
constexpr IID kIidMoniker = {0xC0E10004, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x04}};
constexpr IID kIidEnumMoniker = {0xC0E10005, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x05}};
constexpr IID kIidRot = {0xC0E10006, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x06}};

class BindCtx final : public Counted<IBindCtx> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override { return query(iid, out, kIidBindCtx); }
};

class Moniker final : public Counted<IMoniker> {
public:
    // Takes its own reference, so the object outlives its removal from the running object table
    // for as long as the moniker lives.
    explicit Moniker(IUnknown* obj) : obj_(obj) { obj_->AddRef(); }
    HRESULT QueryInterface(const IID& iid, void** out) override { return query(iid, out, kIidMoniker); }
    // Binding ignores the context and the left moniker: it asks the held object for the interface,
    // and that object's answer is the result.
    HRESULT BindToObject(IBindCtx*, IMoniker*, const IID& iid, void** out) override {
        if (out == nullptr) return OLE_E_INVALIDARG;
        return obj_->QueryInterface(iid, out);
    }

private:
    ~Moniker() override { obj_->Release(); }
    IUnknown* obj_;
};

class EnumMoniker final : public Counted<IEnumMoniker> {
public:
    // Works on a fixed list with its own references, so later changes to the table do not show up
    // in a running enumeration.
    explicit EnumMoniker(std::vector<IUnknown*> objs) : objs_(std::move(objs)) {
        for (IUnknown* o : objs_) o->AddRef();
    }
    HRESULT QueryInterface(const IID& iid, void** out) override { return query(iid, out, kIidEnumMoniker); }
    // Makes a new moniker for each object handed out, which the caller must release. With three
    // objects and a count of two, the first call returns S_OK with two, the second S_FALSE with
    // one. Slots past the fetched number are not written, so read only that many.
    HRESULT Next(std::uint32_t count, IMoniker** out, std::uint32_t* fetched) override {
        if (out == nullptr) return OLE_E_INVALIDARG;
        std::uint32_t n = 0;
        while (n < count && pos_ < objs_.size()) out[n++] = new Moniker(objs_[pos_++]);
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }

private:
    ~EnumMoniker() override {
        for (IUnknown* o : objs_) o->Release();
    }
    std::vector<IUnknown*> objs_;
    std::size_t pos_ = 0;
};

class RunningObjectTable final : public Counted<IRunningObjectTable> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override { return query(iid, out, kIidRot); }
    // Hands out a snapshot in order of registration.
    HRESULT EnumRunning(IEnumMoniker** out) override {
        if (out == nullptr) return OLE_E_INVALIDARG;
        std::vector<IUnknown*> objs;
        {
            Tables& t = tables();
            std::lock_guard g(t.lock);
            for (const auto& e : t.rot) objs.push_back(e.second);
            // These temporary references must be taken under the lock; otherwise a revoke on
            // another thread could destroy an object between the copying and the enumerator's own
            // AddRef.
            for (IUnknown* o : objs) o->AddRef();
        }
        *out = new EnumMoniker(objs);
        // The enumerator now holds its own references, so the temporary ones go back, outside the
        // lock.
        for (IUnknown* o : objs) o->Release();
        return S_OK;
    }
};

}  // namespace

// Takes the entry of a cookie out of a table under the lock and releases
// its object outside it (a release may run the object's destructor).
template <class Entries, class ObjectOf>
void revoke(Entries& entries, std::uint32_t cookie, ObjectOf object_of) {
    // Stays null when no entry has the cookie, and the call then does nothing.
    IUnknown* obj = nullptr;
    {
        std::lock_guard g(tables().lock);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == cookie) {
                obj = object_of(*it);
                // Erasing keeps the order of the other entries, on which the first match in
                // GetActiveObject depends.
                entries.erase(it);
                break;
            }
        }
    }
    if (obj != nullptr) obj->Release();
}

// Runs a change of the tables: false when it threw (no memory for an
// entry), which the caller answers in its own form.
template <class Change>
bool table_changed(Change&& change) noexcept {
    // Nothing may escape, since the function is noexcept and an exception leaving it would end the
    // program.
    try {
        change();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace cvn::ole

using cvn::ole::tables;

// Registering a known name again returns the class it already has, so a name keeps one class for
// the life of the process.
void CvnOleRegisterProgID(const OLECHAR* progid, std::size_t length, CLSID* out) {
    if (out == nullptr) return;
    // Without memory for the table the name gets the null class.
    if (!cvn::ole::table_changed([&] {
            // A null name counts as the empty one, whatever length was passed.
            const std::u16string_view name(progid != nullptr ? progid : u"", progid != nullptr ? length : 0);
            auto& t = tables();
            std::lock_guard g(t.lock);
            for (const auto& [n, clsid] : t.progids) {
                if (n == name) {
                    *out = clsid;
                    return;
                }
            }
            // The first name gets 0xC1A50001, the next 0xC1A50002. The number is used up even if
            // adding the entry then throws.
            const CLSID c{0xC1A50000u + t.next_class++, 0, 0, {0xC1, 0, 0, 0, 0, 0, 0, 0}};
            t.progids.emplace_back(std::u16string(name), c);
            *out = c;
        }))
        *out = CLSID{};
}

std::uint32_t CvnOleRegisterActive(const CLSID* clsid, IUnknown* obj) {
    if (clsid == nullptr || obj == nullptr) return 0;
    try {
        auto& t = tables();
        std::lock_guard g(t.lock);
        // The steps that can throw come before AddRef and the increment, so a failed insertion
        // leaves neither a stray reference nor a used cookie.
        t.active.push_back({t.next_cookie, {*clsid, obj}});
        obj->AddRef();
        return t.next_cookie++;
    } catch (...) {
        return 0;
    }
}

void CvnOleRevokeActive(std::uint32_t cookie) {
    // Only a reference to the vector is formed here, without the lock; revoke locks before it
    // reads the entries.
    cvn::ole::revoke(tables().active, cookie, [](const auto& e) { return e.second.second; });
}

std::uint32_t CvnOleRotRegister(IUnknown* obj) {
    if (obj == nullptr) return 0;
    try {
        auto& t = tables();
        std::lock_guard g(t.lock);
        // The same object may be registered twice; each entry has its own cookie and reference and
        // needs its own revoke.
        t.rot.emplace_back(t.next_cookie, obj);
        obj->AddRef();
        return t.next_cookie++;
    } catch (...) {
        return 0;
    }
}

void CvnOleRotRevoke(std::uint32_t cookie) {
    cvn::ole::revoke(tables().rot, cookie, [](const auto& e) { return e.second; });
}

int CvnOleSessionCount() {
    return cvn::ole::t_sessions;
}

// Returns the full length even when the buffer is smaller or null, so a first call with null gives
// the size to reserve. No terminating zero is written.
std::size_t CvnOleDebugOutput(char* buffer, std::size_t size) {
    auto& t = tables();
    std::lock_guard g(t.lock);
    if (buffer != nullptr) std::memcpy(buffer, t.debug.data(), std::min(size, t.debug.size()));
    return t.debug.size();
}

void CvnOleClearDebugOutput() {
    auto& t = tables();
    std::lock_guard g(t.lock);
    t.debug.clear();
}

using namespace cvn::ole;

// The first call on a thread returns S_OK and nested ones S_FALSE, but both count and both need an
// OleUninitialize.
HRESULT OleInitialize(void*) {
    return t_sessions++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
    // A surplus call leaves the count at zero; a negative count would pass the checks for zero.
    if (t_sessions > 0) --t_sessions;
}

// Compares names exactly, including case, and needs no session. The output is written only when
// the name is found.
HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* out) {
    if (progid == nullptr || out == nullptr) return OLE_E_INVALIDARG;
    const std::u16string_view name(progid);
    Tables& t = tables();
    std::lock_guard g(t.lock);
    for (const auto& [n, clsid] : t.progids) {
        if (n == name) {
            *out = clsid;
            return S_OK;
        }
    }
    return OLE_E_CLASSNOTREG;
}

HRESULT GetActiveObject(const CLSID& clsid, void*, IUnknown** out) {
    if (out == nullptr) return OLE_E_INVALIDARG;
    *out = nullptr;
    if (t_sessions == 0) return OLE_E_NOTINITIALIZED;
    Tables& t = tables();
    std::lock_guard g(t.lock);
    for (const auto& [cookie, entry] : t.active) {
        if (entry.first == clsid) {
            // Taken under the lock, before a revoke can drop the table's reference. The caller
            // owns this one and must release it. Of several entries for one class, the earliest
            // registered wins.
            entry.second->AddRef();
            *out = entry.second;
            return S_OK;
        }
    }
    return OLE_E_UNAVAILABLE;
}

HRESULT CreateBindCtx(std::uint32_t, IBindCtx** out) {
    if (out == nullptr) return OLE_E_INVALIDARG;
    if (t_sessions == 0) return OLE_E_NOTINITIALIZED;
    *out = new BindCtx();
    return S_OK;
}

HRESULT GetRunningObjectTable(std::uint32_t, IRunningObjectTable** out) {
    if (out == nullptr) return OLE_E_INVALIDARG;
    if (t_sessions == 0) return OLE_E_NOTINITIALIZED;
    *out = new RunningObjectTable();
    return S_OK;
}

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    Tables& t = tables();
    std::lock_guard g(t.lock);
    // Texts are joined as they come, with no separator added.
    t.debug += text;
}
