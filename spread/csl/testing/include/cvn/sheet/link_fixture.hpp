// Fixture of the drill and attached-object tests: the operation fixture's
// server and connected sheet, the drill sheet laid out as a user does, and
// cell link entries made the way the object manager makes them.
#pragma once

#include <cstring>
#include <string>

#include "cvn/sheet/retrieve_fixture.hpp"

namespace cvn::sheet::test {

class LinkTest : public OperationTest {
protected:
    // Revenue, Tools and Actual on the page, Jan and Qtr2 across, Boston
    // down: the cell of Jan and Boston is a data cell at row 2, column 1.
    static void lay_out_drill(Sheet& s) {
        s.set(0, 1, SheetCell::of_text("Revenue"));
        s.set(0, 2, SheetCell::of_text("Tools"));
        s.set(0, 3, SheetCell::of_text("Actual"));
        s.set(1, 1, SheetCell::of_text("Jan"));
        s.set(1, 2, SheetCell::of_text("Qtr2"));
        s.set(2, 0, SheetCell::of_text("Boston"));
    }
    static constexpr CslRange kDrillGrid{0, 0, 3, 4};
    static constexpr CslRange kDataCell{2, 1, 1, 1};
    static constexpr CslRange kMemberCell{1, 1, 1, 1};

    void free_form(std::int32_t on) {
        CslSheetOptionsChange change{};
        change.free_form = &on;
        ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    }

    // An entry of the kind with a zero-filled record from CSLAlloc and no
    // address block; freed with free_entry.
    static CslLinkEntry make_entry(std::uint16_t kind) {
        CslLinkEntry e{};
        e.kind = kind;
        std::size_t size = sizeof(CslLinkFile);
        if (kind == CSL_LINK_NOTE) size = sizeof(CslLinkNote);
        if (kind == CSL_LINK_PARTITION) size = sizeof(CslLinkPartition);
        if (kind == CSL_LINK_DRILL_THROUGH) size = sizeof(CslLinkDrillThrough);
        void* block = nullptr;
        EXPECT_EQ(CSLAlloc(static_cast<std::int32_t>(size), &block), 0);
        e.record = block;
        return e;
    }
    static CslLinkEntry note_entry(const std::string& text) {
        CslLinkEntry e = make_entry(CSL_LINK_NOTE);
        auto* n = static_cast<CslLinkNote*>(e.record);
        n->header4 = 1;
        std::strncpy(n->note, text.c_str(), sizeof n->note - 1);
        std::strncpy(n->creator, "admin", sizeof n->creator - 1);
        return e;
    }
    static CslLinkEntry file_entry(std::uint16_t kind, const std::string& path,
                                   const std::string& description) {
        CslLinkEntry e = make_entry(kind);
        auto* f = static_cast<CslLinkFile*>(e.record);
        f->header4 = kind == CSL_LINK_FILE ? 0x10 : 1;
        std::strncpy(f->path, path.c_str(), sizeof f->path - 1);
        std::strncpy(f->description, description.c_str(), sizeof f->description - 1);
        std::strncpy(f->creator, "admin", sizeof f->creator - 1);
        return e;
    }
    static void free_entry(CslLinkEntry& e) {
        (void)CSLFree(e.record);
        (void)CSLFree(e.address_block);
        e = CslLinkEntry{};
    }

    // The server's annexed objects of Acme/Plan.
    std::vector<cvn::testserver::AnnexedObject> annexes() {
        std::vector<cvn::testserver::AnnexedObject> out;
        auto m = server_->model();
        for (const auto& a : m->annexes)
            if (a.app == "Acme" && a.db == "Plan") out.push_back(a);
        return out;
    }
};

}  // namespace cvn::sheet::test
