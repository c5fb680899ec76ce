// A data source's catalogue for the tables and columns page: the SQL table
// and column calls answer hand-built 389-byte table records and 657-byte
// column records (or a failure), as the layer allocates them, and note the
// table each column call asked for.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hook_services.hpp"

namespace cvn::sqlx::testing {

struct CatalogTable {
    std::string qualifier, owner, name;
    std::uint16_t type = 1;
};

struct Catalog {
    std::int32_t tables_result = 0;
    std::vector<CatalogTable> tables;
    std::int32_t columns_result = 0;
    std::map<std::string, std::vector<std::string>> columns;  // by the name asked for
    std::vector<std::string> asked;                           // the tables of the column calls

    static Catalog& current() {
        static Catalog c;
        return c;
    }
    // Installs the two calls over whatever the services table holds.
    static void install(Catalog c) {
        current() = std::move(c);
        hook_services().sql_tables = [](std::uint16_t, std::uint8_t, const char*, CvnSqlConnectRec*,
                                        CvnSqlTable** list, std::uint16_t* count) -> std::int32_t {
            const Catalog& k = current();
            if (k.tables_result != 0) return k.tables_result;
            *list = static_cast<CvnSqlTable*>(std::calloc(k.tables.size() + 1, sizeof(CvnSqlTable)));
            for (std::size_t i = 0; i < k.tables.size(); ++i) {
                std::strncpy((*list)[i].qualifier, k.tables[i].qualifier.c_str(),
                             sizeof(CvnSqlTable::qualifier));
                std::strncpy((*list)[i].owner, k.tables[i].owner.c_str(), sizeof(CvnSqlTable::owner));
                std::strncpy((*list)[i].name, k.tables[i].name.c_str(), sizeof(CvnSqlTable::name));
                (*list)[i].type = k.tables[i].type;
            }
            *count = static_cast<std::uint16_t>(k.tables.size());
            return 0;
        };
        hook_services().sql_columns = [](std::uint16_t, std::uint8_t, const char*, CvnSqlConnectRec* rec,
                                         CvnSqlColumn** list, std::uint16_t* count) -> std::int32_t {
            Catalog& k = current();
            k.asked.push_back(rec->table_list);
            if (k.columns_result != 0) return k.columns_result;
            const std::vector<std::string>& names = k.columns[rec->table_list];
            *list = static_cast<CvnSqlColumn*>(std::calloc(names.size() + 1, sizeof(CvnSqlColumn)));
            for (std::size_t i = 0; i < names.size(); ++i)
                std::strncpy((*list)[i].column, names[i].c_str(), sizeof(CvnSqlColumn::column));
            *count = static_cast<std::uint16_t>(names.size());
            return 0;
        };
    }
};

}  // namespace cvn::sqlx::testing
