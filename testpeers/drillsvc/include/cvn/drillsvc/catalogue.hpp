// What the drill-through test service serves: the hosts it answers to, its
// users, and its reports with their columns and rows. Tests build their own
// catalogue or take the built-in sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/drillsvc/records.hpp"

namespace cvn::drillsvc {

struct DrillUser {
    std::string name;  // compared without regard to ASCII case
    std::string password;
};

struct DrillReport {
    ReportEntry entry;
    // The report is listed only for a cell whose member strings include
    // every one of these (compared exactly); empty: listed for every cell.
    std::vector<std::string> required_members;
    // The descriptors the service sends, in order. Their display order, sort
    // and filter fields are the service's suggestion; the client sends its
    // own choices back.
    std::vector<ColumnDescriptor> columns;
    // One text per column, in column order.
    std::vector<std::vector<std::string>> rows;
};

struct Catalogue {
    // Host names a login's "DSN=" value may name (without regard to ASCII case).
    std::vector<std::string> hosts;
    std::vector<DrillUser> users;
    std::vector<DrillReport> reports;
};

// Environment variable with the sample user's password.
inline constexpr const char* kSamplePasswordVariable = "CVNDS_DRILL_PASSWORD";
// The sample user's password when neither the caller nor the environment
// gives one.
inline constexpr const char* kSampleDefaultPassword = "Drill-user-5";

// The built-in sample: hosts "localhost" and "127.0.0.1", the user "drill"
// (password: `password`; when empty the environment variable above; else
// the default above), and two reports:
//   101 "Sales detail", customisable, listed for every cell: columns
//       SALES.region, SALES.product, SALES.customer (<C>), SALES.units,
//       SALES.amount (<N>) and SALES.remark (<C>); 30 rows, one of which has
//       a 300-character remark;
//   102 "Market targets", not customisable, listed only for cells whose
//       member strings include "East": MARKETS.market (<C>), MARKETS.manager
//       (<C>) and MARKETS.target (<N>); 5 rows.
Catalogue sample_catalogue(std::string password = {});

}  // namespace cvn::drillsvc
