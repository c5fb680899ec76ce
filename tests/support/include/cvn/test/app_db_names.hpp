// The names of the tests that an application or database name is used
// whole or refused whole: pairs whose names fill the 8 bytes a connection
// keeps (one in two-byte letters), which a test's server is given, and
// pairs with a name one byte longer, which a cut would turn into them.
#pragma once

#include <string>
#include <vector>

namespace cvn::test {

struct AppDbName {
    std::string application, database;
    // The name a refusal quotes whole; "" for a pair that connects.
    std::string quoted;
};

// The pairs that fit, each name 8 bytes: "Účty24"/"Plánek1" in 6 and 7
// letters.
inline std::vector<AppDbName> fitting_app_db_names() {
    return {{"Acme1234", "Plan1234", ""}, {"Účty24", "Plánek1", ""}};
}

// Pairs with one name a byte too long: "Účetní" is 9 bytes in 6 letters.
inline std::vector<AppDbName> too_long_app_db_names() {
    return {{"Acme1234X", "Plan1234", "Acme1234X"},
            {"Acme1234", "Plan1234X", "Plan1234X"},
            {"Účetní", "Plan1234", "Účetní"}};
}

// The pairs too long, then the pairs that fit.
inline std::vector<AppDbName> app_db_names() {
    std::vector<AppDbName> all = too_long_app_db_names();
    for (AppDbName& n : fitting_app_db_names()) all.push_back(std::move(n));
    return all;
}

// Gives a test server's model (the handle its model() gives) the pairs
// that fit, as copies of Acme/Plan; false when a copy fails.
template <class Model>
bool add_fitting_app_db_names(Model& model) {
    for (const AppDbName& n : fitting_app_db_names()) {
        if (!model->copy_application("Acme", n.application) ||
            !model->rename_database(n.application, "Plan", n.database))
            return false;
    }
    return true;
}

}  // namespace cvn::test
