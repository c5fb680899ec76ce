// The browse dialog (101): the objects of a browse request in the object
// grid, with Attach, View/launch, Delete, Help and Close by dialog mode,
// and the request's store, delete and choose operations it calls.
#pragma once

#include <memory>
#include <string>

#include "browse_request.hpp"
#include "cvn/winui/framework.hpp"
#include "object_grid.hpp"
#include "object_viewer.hpp"

namespace cvn::anx {

inline constexpr int kDlgBrowse = 101;
inline constexpr int kIdDelete = 1001;
inline constexpr int kIdEdit = 1002;
inline constexpr int kIdView = 1003;
inline constexpr int kIdGrid = 1004;
inline constexpr int kIdBrowseHelp = 1006;
inline constexpr int kIdAttach = 1013;

inline constexpr std::uint32_t kGridDownMsg = 1124;
inline constexpr std::uint32_t kGridSelectMsg = 1125;
inline constexpr std::uint32_t kGridDoubleClickMsg = 102;

inline constexpr std::uint32_t kHelpBrowseFull = 55002;
inline constexpr std::uint32_t kHelpBrowse = 56002;

// Puts the browse dialog's template into the library's module.
void add_browse_template(winui::Module& module);

// The grid row texts of an object (five columns).
std::string row_text(const winui::App& app, const CvnAnxDescriptor& d, int column);

// Stores a new object for the request: the size limit of attached files,
// the creator, then the caller's create-link function (a new item) or, with
// no callback record, the copy handed back as chosen with action 2. False
// when it failed (the list is unchanged).
bool store_new_object(winui::App& app, AnxBrowseRequest& request, CvnAnxDescriptor& desc, winui::Hwnd owner);
// Changes item index on the server (mode 3 with a re-assigned file, after
// the size check; else 2) and copies the descriptor into the item, which
// keeps its own member names; false when it failed.
bool update_object(winui::App& app, AnxBrowseRequest& request, std::size_t index, CvnAnxDescriptor& desc,
                   bool with_file, winui::Hwnd owner);
// Deletes item index on the server and from the list; false when it failed.
bool delete_object(AnxBrowseRequest& request, std::size_t index);

class AnxBrowseDlg : public winui::Dialog {
public:
    AnxBrowseDlg(winui::App& app, AnxBrowseRequest& request, winui::Hwnd parent);
    ~AnxBrowseDlg() override;
    AnxObjectGrid* grid() const { return grid_.get(); }
    // The folder that files opened from the dialog are fetched into; none:
    // files are not opened.
    void set_fetch_folder(FetchFolder* folder) { fetched_ = folder; }

protected:
    bool on_init_dialog() override;
    void on_cancel() override;

private:
    void fill_row(int row, const CvnAnxDescriptor& d);
    void update_buttons();
    std::vector<int> selected_rows();
    void attach_object();
    void view_objects();
    void edit_objects();
    void delete_objects();
    void record_layout();
    void lay_out(int width, int height);
    // The measures taken when the dialog was initialised: its size, the
    // grid's left edge (the margin on both sides), the space under the grid
    // and the distance from the Close button's top to the bottom.
    struct Layout {
        int width = 0, height = 0, margin = 0, below_grid = 0, close_from_bottom = 0;
    };
    AnxBrowseRequest& request_;
    Layout layout_;
    bool measured_ = false;
    std::unique_ptr<AnxObjectGrid> grid_;
    FetchFolder* fetched_ = nullptr;
};

}  // namespace cvn::anx
