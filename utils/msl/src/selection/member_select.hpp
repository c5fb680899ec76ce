// The member selection object: CMemberSelect holds the settings of one
// selection, the query outline of the context's active database and one
// CDimInfo per dimension with its rules; CMemberSelect5 adds the settings
// of the version-5 interface and the linked rule form. The flat msl
// functions are thin shells over these classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dim_info.hpp"
#include "outline_calls.hpp"

namespace cvn::msl {

class CMemberSelect {
public:
    // No outline is read until SetContext; `calls` must outlive the object.
    explicit CMemberSelect(const OutlineCalls& calls = real_outline_calls());
    virtual ~CMemberSelect();
    CMemberSelect(const CMemberSelect&) = delete;
    CMemberSelect& operator=(const CMemberSelect&) = delete;

    // ---- Settings ----
    void SetInstance(CVN_HINSTANCE instance) { instance_ = instance; }
    CVN_HINSTANCE instance() const { return instance_; }
    CVN_HCTX context() const { return context_; }
    // A new context releases the outline (and every rule) and reads the
    // new one, whose status is returned; the same context does nothing; a
    // null context reads nothing.
    Status SetContext(CVN_HCTX context);

    void SetMultipleSelect(int flag) { multiple_select_ = flag; }
    int multiple_select() const { return multiple_select_; }
    void SetChangeDims(int flag) { change_dims_ = flag; }
    int change_dims() const { return change_dims_; }
    // 33 for a dimension the outline lacks.
    Status SetDefaultDim(const char* dimension);
    const std::string& default_dim() const { return default_dim_; }

    // Global value and every dimension's; the ...forDim forms set that
    // dimension's and the global value (33 for an unknown dimension).
    void SetAliasTable(const std::string& table);
    Status SetAliasTableforDim(const char* dimension, const std::string& table);
    void SetUseAliases(int flag);
    Status SetUseAliasesforDim(const char* dimension, int flag);
    void SetSupShared(int flag);
    Status SetSupSharedforDim(const char* dimension, int flag);

    void SetMaxPerDim(std::uint32_t n) { max_per_dim_ = n; }
    std::uint32_t max_per_dim() const { return max_per_dim_; }
    void SetMaxPerDimAcross(std::uint32_t n) { max_per_dim_across_ = n; }
    std::uint32_t max_per_dim_across() const { return max_per_dim_across_; }
    void DisallowMode(std::uint32_t bits) { disallowed_modes_ |= bits; }
    void DisallowedModes(std::uint32_t bits) { disallowed_modes_ = bits; }
    std::uint32_t disallowed_modes() const { return disallowed_modes_; }
    void DisallowSubset(std::uint32_t bits) { disallowed_subsets_ |= bits; }
    void DisallowedSubsets(std::uint32_t bits) { disallowed_subsets_ = bits; }
    std::uint32_t disallowed_subsets() const { return disallowed_subsets_; }
    void SetSSMode(int flag) { ss_mode_ = flag; }
    int ss_mode() const { return ss_mode_; }
    void SetStartMode(std::uint32_t mode) { start_mode_ = mode; }
    std::uint32_t start_mode() const { return start_mode_; }
    void SetPreview(int flag) { preview_ = flag; }
    int preview() const { return preview_; }
    void SetAttributes(int value) { attributes_ = value; }
    int attributes() const { return attributes_; }
    int open_and_save() const { return open_and_save_; }
    void SetSSAcross(std::uint8_t flag) { ss_across_ = flag; }
    void SetSSInsert(std::uint8_t flag) { ss_insert_ = flag; }
    void SetSelectedMember(const std::string& name) { selected_member_ = name; }
    void SetActiveDim(const std::string& name) { active_dim_ = name; }
    void SetCurrentDimInfo(CDimInfo* dim) { current_dim_ = dim; }
    void SetDialogWindow(void* window) { dialog_window_ = window; }
    void* dialog_window() const { return dialog_window_; }

    // The global option values alone, which the all-dimension and
    // per-dimension setters also write; set_globals writes them alone.
    const std::string& global_alias_table() const { return alias_table_; }
    int global_use_aliases() const { return use_aliases_; }
    int global_sup_shared() const { return suppress_shared_; }
    void set_globals(const std::string& table, int use_aliases, int sup_shared) {
        alias_table_ = table;
        use_aliases_ = use_aliases;
        suppress_shared_ = sup_shared;
    }
    // The number of the outline list's notification message, fetched from
    // the window system when the object is made.
    std::uint32_t olb_notify_message() const { return olb_notify_; }

    // ---- Queries ----
    std::uint32_t GetNumDimensions() const { return dim_count_; }
    const std::string& GetActiveDim() const { return active_dim_; }
    // The name of the dimension at the 0-based index; null past the last.
    const std::string* GetDimension(std::uint32_t index) const;
    // The current dimension's values, the global ones when there is none.
    const std::string& GetAliasTable() const;
    int GetUseAliases() const;
    int GetSupShared() const;
    Status GetAliasTableforDim(const char* dimension, std::string& table) const;
    Status GetUseAliasesforDim(const char* dimension, int& flag) const;
    Status GetSupSharedforDim(const char* dimension, int& flag) const;
    std::uint8_t GetSSAcross() const { return ss_across_; }
    std::uint8_t GetSSInsert() const { return ss_insert_; }
    const std::string& GetSelectedMember() const { return selected_member_; }

    // ---- Rules (each 33 for a dimension the outline lacks) ----
    // A new zero-filled array of the instance's allocator with the working
    // rules, and its element count; null and 0 for no rules. On failure the
    // allocator's status, the out values unchanged.
    Status GetSelection(const char* dimension, msl_data_t** array, std::uint32_t* count) const;
    // Replaces the working rules by the array's conditions (1 and nothing
    // changed for an element the list cannot hold).
    Status SetSelection(const char* dimension, const msl_data_t* array, std::uint32_t count);
    // Appends one condition made from the element alone.
    Status AddSelection(const char* dimension, const msl_data_t& element);
    // Appends a member rule per name (1 and none appended for a name longer
    // than 80 bytes).
    Status SetList(const char* dimension, const char* const* names, std::uint32_t count);
    Status ClearDimension(const char* dimension);

    // ---- Output ----
    // The report-script member text of the dimension's working rules, a copy of
    // the instance's allocator (text length + 1 bytes) into *text.
    Status GetReportSpec(const char* dimension, char** text) const;
    Status GetReportSpec(std::uint32_t index, char** text) const;
    // The member list of the dimension's working rules (no preview).
    Status GetList(const char* dimension, char*** names, std::uint32_t* count) const;
    Status GetList(std::uint32_t index, char*** names, std::uint32_t* count) const;

    // ---- Dialogs ----
    // Runs dialog 102 (multiple selection) or 104 with the wait cursor
    // shown and every dimension backed up; *result receives the dialog's
    // end code (1 OK; -1 when the dialog could not be made), and any end
    // but OK restores what was backed up. 0.
    Status DisplayDialog(void* parent, std::int32_t* result);
    // The warning that a member to be selected is not in the dimension,
    // owned by the dialog window.
    void MemberNotFoundMsg(const std::string& name) const;

    // ---- The model side of a dialog run ----
    // Before the dialog: every dimension's rules and options, and in single
    // selection the selected member, are kept.
    void BackupForDialog();
    // After it: an end code other than 1 puts everything kept back; 1 keeps
    // the edits. The backups are empty afterwards either way.
    void EndDialog(std::int32_t result);

    // ---- Dimensions ----
    CDimInfo* GetDimInfoFromDimName(const char* dimension) const;
    CDimInfo* GetDimInfoFromDimIndex(std::uint32_t index) const;
    CDimInfo* current_dim() const { return current_dim_; }
    CVN_HOUTLINE outline() const { return outline_; }
    const CvnOutlineInfo* outline_info() const { return outline_info_; }
    const OutlineCalls& calls() const { return *calls_; }

protected:
    // The display operation's steps around the dialog that `run` shows.
    template <class Run>
    Status RunDialog(std::int32_t* result, Run&& run);

    // The member list of a condition list: the report of the list's
    // text run on the server (with "<PREVIEW" when preview is 1),
    // its output lines' names in *names and their number in *count (null
    // and 0 for an empty list, and nothing sent). A failed read gives its
    // status with the names read before it; a list that cannot grow gives
    // 1 with the names of the texts before.
    Status CreateList(const CDimInfo& dim, const CConditionList& list, char*** names, std::uint32_t* count,
                      int preview) const;

    // Reads the outline of the context: the query outline, its information
    // record and the dimensions in outline order.
    Status ReadOutline();
    // Releases the outline, the dimensions and their rules.
    void FreeOutline();

    int open_and_save_ = 0;

private:
    const OutlineCalls* calls_;
    CVN_HINSTANCE instance_ = nullptr;
    CVN_HCTX context_ = nullptr;
    int multiple_select_ = 1;
    int change_dims_ = 1;
    int use_aliases_ = 0;
    std::string alias_table_ = kDefaultAliasTable;
    std::string default_dim_;
    std::uint32_t max_per_dim_ = 0;
    std::uint32_t max_per_dim_across_ = 0;
    std::uint32_t disallowed_modes_ = 0;
    std::uint32_t disallowed_subsets_ = 0;
    int ss_mode_ = 0;
    std::uint32_t start_mode_ = 0;
    int preview_ = 1;
    int attributes_ = 0;
    std::uint8_t ss_across_ = 0;
    std::uint8_t ss_insert_ = 0;
    int suppress_shared_ = 0;
    CDimInfo* current_dim_ = nullptr;
    std::string active_dim_;
    std::vector<std::unique_ptr<CDimInfo>> dims_;
    std::uint32_t dim_count_ = 0;
    std::string selected_member_;
    std::string selected_member_backup_;
    CVN_HOUTLINE outline_ = nullptr;
    CvnOutlineInfo* outline_info_ = nullptr;
    void* dialog_window_ = nullptr;
    std::uint32_t olb_notify_ = 0;
};

class CMemberSelect5 : public CMemberSelect {
public:
    explicit CMemberSelect5(const OutlineCalls& calls = real_outline_calls()) : CMemberSelect(calls) {
        open_and_save_ = 1;
    }
    ~CMemberSelect5() override = default;

    // Versions below 5 run the dialogs of CMemberSelect; from 5 on, dialog
    // 103 (multiple selection) or 105.
    Status DisplayDialog(void* parent, std::uint32_t version, std::int32_t* result);

    void SetVersion(std::uint32_t version) { version_ = version; }
    std::uint32_t version() const { return version_; }
    int IsDirty() const { return dirty_; }
    void SetDirty(int flag) { dirty_ = flag; }
    int IsNew() const { return new_; }
    void SetNew(int flag) { new_ = flag; }
    void SetOpen() { new_ = 0; }
    int GetSavePrompt() const { return save_prompt_; }
    void SetSavePrompt(int flag) { save_prompt_ = flag; }
    int GetNot() const { return not_; }
    void SetNot(int flag) { not_ = flag; }
    const std::string& GetLatestDTSMbr() const { return latest_dts_; }
    void SetLatestDTSMbr(const std::string& name) { latest_dts_ = name; }

    using CMemberSelect::AddSelection;
    using CMemberSelect::GetSelection;
    using CMemberSelect::SetSelection;
    // A new chain copied from the working rules into *first (null for no
    // rules); on failure the allocator's status, nothing left allocated and
    // *first unchanged.
    Status GetSelection(const char* dimension, msl_data5_t** first) const;
    // Replaces the working rules by the chain (1 and nothing changed for a
    // node the list cannot hold).
    Status SetSelection(const char* dimension, const msl_data5_t* first);
    // Appends one condition made from the node alone (its sub-items are not
    // taken), as a head.
    Status AddSelection(const char* dimension, const msl_data5_t& node);
    // The member list: by index without preview, by name with it.
    Status GetList5(std::uint32_t index, char*** names, std::uint32_t* count) const;
    Status GetList5(const char* dimension, char*** names, std::uint32_t* count) const;
    // The member list of any rule list for a dimension, as the preview
    // shows it.
    Status PreviewList(const CDimInfo& dim, const CConditionList& list, char*** names,
                       std::uint32_t* count) const {
        return CreateList(dim, list, names, count, 1);
    }
    // The calculation-script text of the dimension's working rules, a copy
    // of the instance's allocator.
    Status GetCalcScript(const char* dimension, char** text) const;
    // Frees a chain of GetSelection.
    void FreeSelection(msl_data5_t* first) const { free_chain(instance(), first); }

    // ---- Selection files, at the file's current position ----
    // Reads a selection file into the working rules: each dimension of the
    // file that the outline has takes the file's options and rules (after
    // its own rules with `merge`, in their place without); one it lacks is
    // skipped after a message box. Without `merge` the file's active
    // dimension, when the outline has it, becomes the current one and goes
    // to `active`. A wrong header or dimension record, or a file that ends
    // early, shows its message box and gives 1.
    Status ReadSelObject(std::int32_t file, int merge, std::string& active);
    // Writes the selection file of every dimension; 1 when a record or a
    // dimension's rules cannot be written.
    Status WriteSelObject(std::int32_t file, const std::string& active) const;
    // The selection data block of one dimension's chain (mslReadSelRecord,
    // mslWriteSelRecord).
    Status ReadSelRecord(std::int32_t file, const char* dimension, msl_data5_t** first) const;
    Status WriteSelRecord(std::int32_t file, const char* dimension, const msl_data5_t* first) const;

    // ---- Selection objects and client files ----
    // Opens the object or client file the definition names for reading;
    // a server object is fetched into a temporary file first (locked on
    // the server with `lock`). *out receives the record (null on failure).
    Status OpenSelectionObj(void* ignored, const cvn_objdefex_t* def, int lock, msl_selobj_t** out);
    // Creates a temporary file for writing a selection.
    Status CreateSelFile(void* ignored, const cvn_objdefex_t* def, msl_selobj_t** out);
    // Closes the file without storing it; releases the record.
    Status CloseSelFile(const cvn_objdefex_t* def, msl_selobj_t** rec);
    // Closes the written file and stores it as the object or client file
    // the definition names; releases the record.
    Status SaveSelectionObj(void* ignored, const cvn_objdefex_t* def, msl_selobj_t** rec, int unlock);
    // Why the last SaveSelectionObj did not write its client file: the file
    // or link, what refused or failed the save (the rule's refusal with the
    // owner or mode, a full disk, a failed write) and what the user can
    // change; empty when it was written or the object went to a store.
    const std::string& save_refusal() const { return save_refusal_; }
    // What the user is to be told after the last OpenSelectionObj or
    // SaveSelectionObj of a client file, as a warning: that the file was
    // left as it is, and the record of an earlier save of it cut short
    // dropped, because it had been written since; empty otherwise.
    const std::string& file_note() const { return file_note_; }
    // The server objects this selection has locked.
    Status AddLockInfo(const cvn_objdefex_t* def);
    Status UnlockSelObjsAll();
    Status UnlockSelObjsExcpt(const cvn_objdefex_t* def);
    std::size_t lock_count() const { return locks_.size(); }
    // The first definition of the lock table; null when it is empty.
    const cvn_objdefex_t* first_lock() const { return locks_.empty() ? nullptr : &locks_.front(); }

private:
    // Gives up the table's locks held by the active user (all but `keep`).
    Status UnlockSelObjs(const cvn_objdefex_t* keep);

    std::vector<cvn_objdefex_t> locks_;
    std::string save_refusal_;
    std::string file_note_;
    int dirty_ = 0;
    std::uint32_t version_ = 4;
    int new_ = 0;
    int save_prompt_ = 1;
    int not_ = 1;
    std::string latest_dts_;
};

}  // namespace cvn::msl
