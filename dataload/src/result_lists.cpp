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
            if (Status st = free_block(s, d->name); !st.ok()) return st;
            if (Status st = free_block(s, d->parent); !st.ok()) return st;
            if (Status st = free_block(s, d->spare); !st.ok()) return st;
            break;
        }
        case CVNSHR_TRANS_ALIAS: {
            auto* d = static_cast<CvnShrTransAlias*>(detail);
            if (Status st = free_block(s, d->alias); !st.ok()) return st;
            if (Status st = free_block(s, d->name); !st.ok()) return st;
            if (Status st = free_block(s, d->parent); !st.ok()) return st;
            break;
        }
        case CVNSHR_TRANS_PROPERTIES: {
            auto* d = static_cast<CvnShrTransProperties*>(detail);
            if (Status st = free_block(s, d->name); !st.ok()) return st;
            if (Status st = free_block(s, d->parent); !st.ok()) return st;
            break;
        }
        case CVNSHR_TRANS_FORMULA:
        case CVNSHR_TRANS_UDA:
        case CVNSHR_TRANS_CURRENCY_NAME:
        case CVNSHR_TRANS_CURRENCY_CATEGORY: {
            auto* d = static_cast<CvnShrTransText*>(detail);
            if (Status st = free_block(s, d->name); !st.ok()) return st;
            if (Status st = free_block(s, d->text); !st.ok()) return st;
            if (Status st = free_block(s, d->parent); !st.ok()) return st;
            break;
        }
        case CVNSHR_TRANS_MOVE: {
            auto* d = static_cast<CvnShrTransMove*>(detail);
            if (Status st = free_block(s, d->name); !st.ok()) return st;
            if (Status st = free_block(s, d->new_parent); !st.ok()) return st;
            break;
        }
        default:
            break;  // outside the table: the record alone
    }
    return free_block(s, detail);
}

// Frees a list node by node: `free_parts` frees what a node holds, then the
// node goes. The first failed free stops the walk and is answered; the
// nodes before it are gone.
template <class Node, class FreeParts>
cvn::Status free_list(CvnSessionBlock* session, Node* list, FreeParts free_parts) {
    if (list == nullptr) return 0;
    if (session == nullptr) return EINVAL;
    while (list != nullptr) {
        Node* next = list->next;
        if (Status s = free_parts(*session, *list); !s.ok()) return s;
        if (Status s = free_block(*session, list); !s.ok()) return s;
        list = next;
    }
    return 0;
}

}  // namespace

CVNSHARE_API int32_t nxShrFreeMbrUnknown(CvnSessionBlock* session, CvnShrMbrUnknown* list) {
    return guarded([&]() -> cvn::Status {
        return free_list(session, list,
                         [](CvnSessionBlock& s, CvnShrMbrUnknown& node) { return free_block(s, node.name); });
    });
}

CVNSHARE_API int32_t nxShrFreeMbrTrans(CvnSessionBlock* session, CvnShrMbrTrans* list) {
    return guarded([&]() -> cvn::Status {
        return free_list(session, list, [](CvnSessionBlock& s, CvnShrMbrTrans& node) -> cvn::Status {
            return node.detail != nullptr ? free_detail(s, node.kind, node.detail) : cvn::Status{};
        });
    });
}

CVNSHARE_API int32_t nxShrFreeMbrErr(CvnSessionBlock* session, CvnShrMbrErr* list) {
    return guarded([&]() -> cvn::Status {
        return free_list(session, list, [](CvnSessionBlock& s, CvnShrMbrErr& node) -> cvn::Status {
            if (Status st = free_block(s, node.name); !st.ok()) return st;
            return free_block(s, node.record);
        });
    });
}
