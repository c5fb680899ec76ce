// The recovery record of a save in place: its bytes (the file it keeps,
// the earlier and the later content), its place (beside the file, or in the
// user's runtime folder), its put-back after a save cut short, and the
// sweep of records nobody can use any more.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "save_target.hpp"

namespace cvn::sys {

// The file a recovery record keeps the earlier content of: device, inode
// and birth time (0 where the file system keeps none), so that the content
// goes back only into that file.
struct FileIdentity {
    std::uint64_t dev = 0, ino = 0, born = 0;
    std::uint32_t born_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a recovery record keeps of a save in place: the file, the path the
// save wrote it by (for the sweep of records whose file is gone), the
// content the file had before the save and the content the save writes.
// The views point into the record's bytes (or the caller's data).
struct RecoveryRecord {
    FileIdentity file;
    std::string_view path;
    std::string_view earlier;
    std::string_view later;
};

// The bytes of a recovery record: its head ("CVNUNDO2", u64 device, u64
// inode, u64 and u32 birth, u32 length of the path, u64 lengths of the
// earlier and the later content, u64 checksum of all that follows the
// head; little-endian, 64 bytes), then the path, the earlier content and
// the later one. False when it cannot be made.
bool recovery_record(const RecoveryRecord& record, std::string& bytes);

// Reads a recovery record's bytes: true, with record viewing them, only
// when the head is whole and of this version, and what follows it has the
// stated lengths and checksum (so a record cut short, by a kill while it
// was written, is none).
bool read_recovery_record(std::string_view bytes, RecoveryRecord& record);

// What a file holds that a save in place (of `later` over `earlier`) may
// have been cut short in:
//   Earlier  the earlier content, whole;
//   Later    the later content, whole;
//   Mixed    something that save itself could have left: each byte the
//            later content's or the earlier one's at its place (zero past
//            the earlier end, where the space was taken first), at a length
//            the save gave the file (the earlier or later length, or one in
//            between while a longer content was written); in any order, so
//            that a crash that kept some written blocks and lost others, or
//            a put-back cut short itself, still reads as this save's;
//   Other    anything else: the file was written since, by something else.
enum class CutContent { Earlier, Later, Mixed, Other };
CutContent cut_content(std::string_view now, std::string_view earlier, std::string_view later);

// Where a recovery record of a file lies: a folder held open, the
// record's name in it, and the path a message shows for it.
struct UndoPlace {
    HeldFd folder;
    std::string name;
    std::string shown;
};

// Every place a record of the file (status file) of the target may lie,
// whatever environment the save that left it ran in and whoever may write
// its folder now: beside it, and in each runtime folder this user's
// environment can name now or could have named for an earlier run that is
// the user's own and that nobody else can write.
std::vector<UndoPlace> undo_places(const SaveTarget& t, const struct stat& file);

// Whether a record of the user's own lies at any of the places.
bool any_record(const std::vector<UndoPlace>& places);

// Where a save in place keeps its record: beside the file, on its own
// disk, when its folder is one that nobody but the user (and root) can
// write and the user can write it; else (a folder others can write, where
// any name beside may have been taken first, or one the user cannot write)
// in the user's runtime folder. False, with why, when neither can be had.
bool record_place(const SaveTarget& t, const struct stat& file, UndoPlace& place, std::string& why);

// Keeps the earlier content of the file open on target (status file), with
// the later one the save writes, in a recovery record at place: made
// exclusively, whole and on the disk before the file is touched, and held
// (locked) until the save removes it. Invalid, with why, when it cannot be
// made.
HeldFd keep_earlier(const UndoPlace& p, const SaveTarget& t, int target, const struct stat& file,
                    std::string_view earlier, std::string_view later, std::string& why);

// Removes the record open (and locked) on fd, when its name still names it.
void remove_record(int folder, const std::string& name, int fd);

// Writes the earlier content back over the file, whole and on the disk.
bool put_back(int fd, std::string_view earlier);

enum class Undo { Done, Failed, Busy };

// Settles every record of the file open on target (held exclusively,
// status file) found at places, the newest first: a record cut short while
// it was written, or one of another file, goes; for the file's own, the
// file is put back to its earlier content only while it holds what that
// save could have left (cut_content Mixed), and is left as it is
// otherwise, note saying so when it was written since. Failed when the
// content cannot be put back (the record stays for the next try), Busy when
// another process holds a record.
Undo undo_all(int target, const struct stat& file, const std::string& path,
              const std::vector<UndoPlace>& places, std::string& note);

// Removes, from a folder that holds records (a runtime folder, or with
// beside a folder of saved files), those that nobody can use any more.
void sweep_records(int folder, bool beside);

// The sweep of sweep_records in each runtime folder.
void sweep_runtime_records();

// Whether another process holds a record of the target's file now (a save
// in place of it at work).
bool record_in_use(const SaveTarget& t);

}  // namespace cvn::sys
