// Start-up of the spreadsheet layer seen from a fresh process: writes what
// cslGetLocalData gives before CSLLibMain, then the global options and
// paths that CSLLibMain built, as "key=value" lines into the file named by
// the first argument. With a second argument "again" it then rewrites
// corvane.ini (ErrorLevel 4, DoubleClick 0), calls CSLLibMain once more and
// writes the options again under the prefix "again.". With "message" it
// then turns RouteMessages on, hands the layer one message of level 4
// ("zpráva") and writes the boxes the layer shows as "box1=", "box2=" ...
// lines, their line breaks written as "\n".
#include <cstdio>
#include <cstring>
#include <string>

#include "message_box_seam.hpp"
#include "sheet_testing.hpp"
#include "cvn/w32/profile.hpp"
#include "cvnsheet.h"

namespace {

void dump(std::FILE* f, const char* prefix) {
    namespace t = cvn::sheet::testing;
    const CslGlobalOptions* o = t::global_options();
    if (o == nullptr) {
        std::fprintf(f, "%sstate=null\n", prefix);
        return;
    }
    std::fprintf(f, "%sdouble_click=%d\n%sright_mouse=%d\n%sredizaroz=%d\n%smember_select=%d\n", prefix,
                 o->double_click, prefix, o->right_mouse, prefix, o->redizaroz, prefix, o->member_select);
    std::fprintf(f, "%sdisplay_unknowns=%d\n%sunknown_answer=%d\n%smessage_level=%d\n%sthreshold=%d\n",
                 prefix, o->display_unknowns, prefix, o->unknown_answer, prefix, o->message_level, prefix,
                 o->message_threshold);
    std::fprintf(f, "%sroute_messages=%d\n%spurge_log=%d\n%sdisplay_banner=%d\n%sretrieve_dblclk=%d\n",
                 prefix, o->route_messages, prefix, o->purge_log, prefix, o->display_banner, prefix,
                 o->retrieve_dblclk);
    std::fprintf(f, "%ssave_prompt=%d\n%sdataless_nav=%d\n%spersistent=%d\n%sfirst_option=%d\n", prefix,
                 o->save_prompt, prefix, o->dataless_nav, prefix, o->persistent_connection, prefix,
                 o->first_retrieval_option);
    std::fprintf(f, "%ssecond_option=%d\n%sfast_cvn_cell=%d\n%sprofile=%s\n%slog=%s\n%smsgdb=%s\n", prefix,
                 o->second_retrieval_option, prefix, t::fast_cvn_cell(), prefix, t::profile_path().c_str(),
                 prefix, t::log_path().c_str(), prefix, t::message_db_path().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) return 3;
    void* data = reinterpret_cast<void*>(1);
    cslGetLocalData(&data);
    std::fprintf(f, "before=%s\n", data == nullptr ? "null" : "set");
    std::fprintf(f, "libmain=%d\n", CSLLibMain());
    cslGetLocalData(&data);
    std::fprintf(f, "after=%s\n", data == nullptr ? "null" : "set");
    dump(f, "");
    if (argc > 2 && std::strcmp(argv[2], "again") == 0) {
        (void)cvn::w32::write_profile_string("corvane.ini", "CSL Global Options", "ErrorLevel", "4");
        (void)cvn::w32::write_profile_string("corvane.ini", "CSL Global Options", "DoubleClick", "0");
        std::fprintf(f, "again.libmain=%d\n", CSLLibMain());
        dump(f, "again.");
    }
    if (argc > 2 && std::strcmp(argv[2], "message") == 0 &&
        cvn::sheet::testing::global_options() != nullptr) {
        int boxes = 0;
        (void)cvn::sheet::testing::set_message_box_seam(
            [f, &boxes](const cvn::sheet::testing::BoxRequest& box) {
                std::string line;
                for (const char c : box.text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
                std::fprintf(f, "box%d=%s\n", ++boxes, line.c_str());
                return 1;
            });
        cvn::sheet::testing::global_options()->route_messages = 1;
        std::fprintf(f, "message=%d\n", CSLErrorFunc(0, 1051003, 4, nullptr, "zpráva"));
        (void)cvn::sheet::testing::set_message_box_seam({});
    }
    std::fclose(f);
    return 0;
}
