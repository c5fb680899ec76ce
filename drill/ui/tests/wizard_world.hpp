// What the wizard's tests share: the sample report "Sales detail" executed
// through the drill-through client's exports against the drill-through test
// service (filter values two to a block), its column infos in a session;
// reading the descriptors the service logged; golden dumps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cvn/test/golden.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/dtapi/export_world.hpp"
#include "report_session.hpp"

namespace cvn::dt::test {

using dtapi::test::ExportWorld;
using winui::Hwnd;
using winui::PropertySheet;

inline constexpr const char* kSheet = "Drill-Through Report";
inline constexpr std::size_t kDisplayAt = 184, kSortAt = 188, kDirectionAt = 192, kConditionAt = 200,
                             kFilterOnlyAt = 196;

inline std::int32_t field32(const std::vector<std::uint8_t>& d, std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}
// The column name of a descriptor as the service logged it (offset 93).
inline std::string column_of(const std::vector<std::uint8_t>& d) {
    return std::string(reinterpret_cast<const char*>(d.data()) + 93);
}

// The condition of a descriptor as the service logged it.
inline std::string condition_of(const std::vector<std::uint8_t>& d) {
    return std::string(reinterpret_cast<const char*>(d.data()) + kConditionAt);
}

inline void expect_golden(const std::string& name, const std::string& seen) {
    cvn::test::expect_golden_file(CVN_DT_GOLDEN_DIR, name, seen);
}

// A packed record's field, read by value (the test macros bind references).
template <class T>
T val(T v) {
    return v;
}

// Which of Back, Next and Finish are enabled, as "110".
inline std::string wizard_buttons(Hwnd sheet) {
    std::string s;
    for (int id :
         {PropertySheet::kWizardBackId, PropertySheet::kWizardNextId, PropertySheet::kWizardFinishId})
        s += winui::is_window_enabled(winui::get_dlg_item(sheet, id)) ? "1" : "0";
    return s;
}

// The sample report "Sales detail" executed, its column infos in the session.
class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        winui::reset();
        w32::clear_requests();
        world.executed(0);
        ASSERT_EQ(CvnDTAPIGetColumns(world.h, &session.infos, &session.info_count), 0) << world.error();
        ASSERT_EQ(session.info_count, 6);
        session.context = world.h;
    }
    void TearDown() override { winui::reset(); }

    std::string infos_bytes() const {
        std::string out;
        for (CvnDTColumnInfo* i : session.columns()) out.append(reinterpret_cast<const char*>(i), sizeof *i);
        return out;
    }
    CvnDTColumnInfo& info(const char* column) {
        for (CvnDTColumnInfo* i : session.columns())
            if (std::strcmp(i->column, column) == 0) return *i;
        ADD_FAILURE() << column;
        return *session.infos[0];
    }
    // The first data block's cells, row by row.
    std::vector<CvnDTDataCell> first_block(std::int32_t& columns) {
        CvnDTDataCell** cells = nullptr;
        std::int32_t rows = 0;
        EXPECT_EQ(CvnDTAPIGetData(world.h, &cells, &rows, &columns), 0) << world.error();
        std::vector<CvnDTDataCell> out;
        for (std::int32_t i = 0; cells != nullptr && i < rows * columns; ++i) out.push_back(*cells[i]);
        return out;
    }

    static drillsvc::ServiceOptions paged_options() {
        drillsvc::ServiceOptions o = dtapi::test::sample_options();
        o.values_per_block = 2;
        return o;
    }
    ExportWorld world{paged_options()};
    ReportSession session;
};

}  // namespace cvn::dt::test
