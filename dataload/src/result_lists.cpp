// The three lists of a dimension build and a data load: unknown members,
// member transactions and member errors, and their release.
#include <cerrno>

#include "share_internal.hpp"

using namespace cvn::share;

namespace {

// Frees a transaction's detail record with the texts its kind holds.
cvn::Status free_detail(CvnSessionBlock& s, std::uint16_t kind, void* detail) {
    switch (kind) {
        case CVNSHR_TRANS_ADD: {
            auto* d = static_cast<CvnShrTransAdd*>(detail);
            SHR_TRY(free_block(s, d->name));
            SHR_TRY(free_block(s, d->parent));
            SHR_TRY(free_block(s, d->spare));
            break;
        }
        case CVNSHR_TRANS_ALIAS: {
            auto* d = static_cast<CvnShrTransAlias*>(detail);
            SHR_TRY(free_block(s, d->alias));
            SHR_TRY(free_block(s, d->name));
            SHR_TRY(free_block(s, d->parent));
            break;
        }
        case CVNSHR_TRANS_PROPERTIES: {
            auto* d = static_cast<CvnShrTransProperties*>(detail);
            SHR_TRY(free_block(s, d->name));
            SHR_TRY(free_block(s, d->parent));
            break;
        }
        case CVNSHR_TRANS_FORMULA:
        case CVNSHR_TRANS_UDA:
        case CVNSHR_TRANS_CURRENCY_NAME:
        case CVNSHR_TRANS_CURRENCY_CATEGORY: {
            auto* d = static_cast<CvnShrTransText*>(detail);
            SHR_TRY(free_block(s, d->name));
            SHR_TRY(free_block(s, d->text));
            SHR_TRY(free_block(s, d->parent));
            break;
        }
        case CVNSHR_TRANS_MOVE: {
            auto* d = static_cast<CvnShrTransMove*>(detail);
            SHR_TRY(free_block(s, d->name));
            SHR_TRY(free_block(s, d->new_parent));
            break;
        }
        default:
            break;  // outside the table: the record alone
    }
    return free_block(s, detail);
}

}  // namespace

CVNSHARE_API int32_t nxShrFreeMbrUnknown(CvnSessionBlock* session, CvnShrMbrUnknown* list) {
    return guarded([&]() -> cvn::Status {
        if (list == nullptr) return 0;
        if (session == nullptr) return EINVAL;
        while (list != nullptr) {
            CvnShrMbrUnknown* next = list->next;
            SHR_TRY(free_block(*session, list->name));
            SHR_TRY(free_block(*session, list));
            list = next;
        }
        return 0;
    });
}

CVNSHARE_API int32_t nxShrFreeMbrTrans(CvnSessionBlock* session, CvnShrMbrTrans* list) {
    return guarded([&]() -> cvn::Status {
        if (list == nullptr) return 0;
        if (session == nullptr) return EINVAL;
        while (list != nullptr) {
            CvnShrMbrTrans* next = list->next;
            if (list->detail != nullptr) SHR_TRY(free_detail(*session, list->kind, list->detail));
            SHR_TRY(free_block(*session, list));
            list = next;
        }
        return 0;
    });
}

CVNSHARE_API int32_t nxShrFreeMbrErr(CvnSessionBlock* session, CvnShrMbrErr* list) {
    return guarded([&]() -> cvn::Status {
        if (list == nullptr) return 0;
        if (session == nullptr) return EINVAL;
        while (list != nullptr) {
            CvnShrMbrErr* next = list->next;
            SHR_TRY(free_block(*session, list->name));
            SHR_TRY(free_block(*session, list->record));
            SHR_TRY(free_block(*session, list));
            list = next;
        }
        return 0;
    });
}
