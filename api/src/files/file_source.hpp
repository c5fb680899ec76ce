// What the file-driven requests share: the source-context rule (a local
// source context streams the client's file, a server one names the object
// for the server to read), the name rule with its extensions, the opening
// of the client's file (as a spreadsheet first where the call reads
// spreadsheets) and the two ways a file's text travels as string items.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/api/call.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnshare_sheet.h"

namespace cvn::api {

// The object flag that leads a file-driven request: the text follows (a
// local source) or application, database and name follow (a server one).
inline constexpr std::uint16_t kSourceText = 0;
inline constexpr std::uint16_t kSourceObject = 1;

// Longest file or object name the calls take, before an extension.
inline constexpr std::size_t kFileNameMax = 120;

// How a call treats the name when an application or database is given.
struct NameRule {
    const char* extension;    // appended when the name has no dot; NULL: none
    bool check_object_name;   // checked as an application/database name
    bool send_extended_name;  // the extended name goes to the server too
};

// The two contexts of a file-driven call and its names, checked.
struct FileSource {
    CvnContextRec* dest = nullptr;    // the server context the request goes to
    CvnContextRec* source = nullptr;  // where the file lives
    bool local = false;               // source is a local context
    const char* app = nullptr;        // as the caller gave them (NULL sends "")
    const char* db = nullptr;
    std::string open_name;  // the name the client's file is opened by
    std::string sent_name;  // the name the request carries for a server source
};

// The context checks of both contexts (the destination idle and on a
// server, the source idle and either), then the name rule: with an
// application or database given the name is an object name (checked as
// such when the rule says so, else only present), extended when it has no
// dot; without either it is a file name (check_file_name) used as it
// stands. Names are reported as argument 5. A name longer than 120 bytes
// is refused with 1030009 (level 4).
Status resolve_source(CvnContextRec* dest, CvnContextRec* source, const char* app, const char* db,
                      const char* name, const NameRule& rule, const char* function, FileSource& out);

// A file descriptor closed when the holder goes.
class LocalFile {
public:
    LocalFile() = default;
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    std::int32_t& fd() noexcept { return fd_; }
    std::int32_t get() const noexcept { return fd_; }

private:
    std::int32_t fd_ = -1;
};

// The spreadsheet reader state of one call: zero-filled with its handle
// -1, and closed when the holder goes whatever happened.
class SheetReader {
public:
    explicit SheetReader(CvnSessionBlock& session) noexcept;
    ~SheetReader();
    SheetReader(const SheetReader&) = delete;
    SheetReader& operator=(const SheetReader&) = delete;
    // Opens path; is_sheet() tells whether it is a spreadsheet. The reader's
    // status (1090004 for a file that cannot be opened) as it comes.
    Status open(const std::string& path);
    bool is_sheet() const noexcept { return state_.kind != CVNSHR_SHEET_NONE; }
    bool at_end() const noexcept { return state_.end != 0; }
    // The next row into record (CVNSHR_SHEET_RECORD_MAX bytes).
    Status read(char* record);
    void close() noexcept;

private:
    CvnSessionBlock& session_;
    CvnShrSheetState state_;
    bool open_ = false;
};

// Where a call that reads spreadsheets tries its file: the client folder
// of the application and database (no creation) plus the name, or the name
// itself when neither is given.
Status sheet_path(CvnContextRec& context, const char* app, const char* db, const std::string& name,
                  std::string& out);

// Sends the open file as a report script: portions of at most 1000 bytes
// cut just after white space (so that no word is split unless one run
// without white space fills a whole portion), each a string item.
void send_report_text(Call& call, std::int32_t fd);

// Sends the open file in portions of at most 1000 bytes, cut wherever
// 1000 bytes end, each a NUL-terminated string item.
void send_plain_text(Call& call, std::int32_t fd);

// Sends each row of an open spreadsheet as one string item, empty rows
// included, until the reader's end.
void send_sheet_rows(Call& call, SheetReader& sheet);

}  // namespace cvn::api
