// The C object definition and SQL login records built from their Basic
// records for the import and dimension-build exports. The texts are
// trimmed into allocations on the instance, which the builder frees when it
// goes.
#pragma once

#include "basic_records.hpp"
#include "checked_alloc.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::basic {

// Allocated text copies, freed on the instance with the owner.
class InstanceTexts {
public:
    explicit InstanceTexts(CvnInstanceRec& instance) : instance_(instance) {}
    ~InstanceTexts();
    InstanceTexts(const InstanceTexts&) = delete;
    InstanceTexts& operator=(const InstanceTexts&) = delete;

    // A copy of the fixed field (trimmed) in an allocation of size bytes;
    // *copy is NULL when the text is empty and empty_as_null is set. The
    // copies may hold a password: each is wiped before it is freed.
    Status copy(const char* field, std::size_t width, std::size_t size, bool empty_as_null, char** copy);

private:
    CvnInstanceRec& instance_;
    InstanceBlock<char> blocks_[3];
    std::size_t sizes_[3] = {};
    std::size_t used_ = 0;
};

// Object definition: the context (a handle number) and type as they are;
// application and database in 9-byte copies (NULL when empty); the name in
// a 121-byte copy. get() is NULL when the name is empty.
class ObjectDefIn {
public:
    explicit ObjectDefIn(CvnInstanceRec& instance) : texts_(instance) {}
    // without_name: the record is built even when the name is empty (its
    // object is then NULL), as the outline calls take it.
    Status build(const BasicObjectDef& basic, bool without_name = false);
    const CvnObjectDef* get() const { return present_ ? &def_ : nullptr; }

private:
    InstanceTexts texts_;
    CvnObjectDef def_{};
    bool present_ = false;
};

// SQL login: user in 31 bytes and password in 101, both trimmed; get() is
// NULL when the user is empty.
class SqlLoginIn {
public:
    explicit SqlLoginIn(CvnInstanceRec& instance) : texts_(instance) {}
    Status build(const BasicSqlLogin& basic);
    const CvnSqlLogin* get() const { return present_ ? &login_ : nullptr; }

private:
    InstanceTexts texts_;
    CvnSqlLogin login_{};
    bool present_ = false;
};

// What a dimension build passes of the records present: both objects and
// the login when all three are; both objects when only the login is
// missing; otherwise the object that is present alone (the login never goes
// with a single object record), or nothing.
struct BuildRecords {
    const CvnObjectDef* rules;
    const CvnObjectDef* data;
    const CvnSqlLogin* login;
};
constexpr BuildRecords for_build(const CvnObjectDef* rules, const CvnObjectDef* data,
                                 const CvnSqlLogin* login) noexcept {
    return {rules, data, rules != nullptr && data != nullptr ? login : nullptr};
}

}  // namespace cvn::basic
