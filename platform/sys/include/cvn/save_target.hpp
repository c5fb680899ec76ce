// Files a user saves (queries, selections, report scripts, drill output):
// where a save may write, and the write of a whole new content that leaves
// the earlier file as it was when it fails.
//
// The rule, the same for every save: a link at the name, or at any folder
// of the path, is followed only when it is the user's own or root's and
// lies where nobody else can move it (a folder only the user and root can
// write, mode bits and ACL entries counted, or root's sticky folder); a
// file of another user (not root) in a folder other users can write is
// never written; a file that cannot be written (no write permission for the
// user, or no write bit at all) is not replaced. Each refusal gives a text
// that names the file or link (and the folder that holds a link), and the
// owner or mode that stops it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvnsys_base.h"

namespace cvn::sys {

// Answers of save_whole_file.
inline constexpr int kSaved = 0;
inline constexpr int kSaveRefused = 1;  // refused by the rule above, or the file is in use
inline constexpr int kSaveFailed = 2;   // a write, the rename or a look at the file failed

// The writes of save_whole_file (CvnSdFileWrite's form); tests give one
// that fails part way.
using SaveWriteFn = std::int32_t (*)(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                                     std::int32_t* count);

// Makes data the whole content of the file the path names (created when
// missing), 256 bytes a write. The save works on the folder the rule
// checked, held open from the look at each name on the path to the rename,
// so no folder renamed or swapped on the path meanwhile moves it. The new
// content goes into a new file beside the target
// ("<name>.cvn-save.<pid>.<16 random hex digits>", owner-only while it is
// written, a name taken first passed over for another) that is renamed
// over it once whole: a new file then gets the mode and ACL a plain create
// in its folder gives (the folder's default ACL, else the user's umask), a
// replaced one its earlier mode, owner, group, ACL and extended attributes
// (one whose attributes a new file cannot be given is written in place). Files a
// save of a process that no longer runs left beside the target are
// removed. A file with other names, of another owner (or of a group the
// user is not in), or in a folder where no new file can be made is written
// in place instead (so it keeps its mode, owner and names), held
// exclusively while it is rewritten so that no other open sees it half
// written; its earlier bytes, and the new ones, are kept in a recovery
// record until the new ones are whole: beside it ("<name>.cvn-undo") in a
// folder of the user's (or root's) that nobody else can write, else (a
// folder others can write, or one the user cannot write) in the user's
// runtime folder. A save cut short, even by a kill or a crash, is undone by
// the next save, open_save_stream or restore_interrupted_save of the same
// user, in whatever environment (the record is looked for beside the file
// and in every runtime folder the user's environment can name), but only
// while the file holds what that save itself could have left: a file
// written since is left as it is and the record dropped, once, with a
// note. Records nobody can use any more (cut short, or whose file is gone
// from the name its save wrote) are swept. An entry another user made
// beside the target (a file, FIFO or link at any of these names) neither
// stops nor steers a save. (A name longer than 200 bytes is cut to 200 in
// these names, with a hash of the whole name added.) A failure leaves the
// earlier file as it was and nothing beside it.
// Answers kSaved (`why` empty, or a note that a record of a save cut short
// was dropped because the file had been written since: the caller tells it
// to the user as a warning), kSaveRefused with `why` set (the rule's
// refusal, or the file held by another open of the user's or root's: a
// lock only other users hold on it stops no save, and the user's own opens
// are kept off by the recovery record meanwhile), or kSaveFailed with `why`
// set: the file, what failed and what the user can change
// (save_failure_text of the failing call's errno; a write that takes
// nothing, or a disk with less room than data, is ENOSPC). write: the
// write call, null for CvnSdFileWrite.
CVNSYS_EXPORT int save_whole_file(std::string_view path, std::string_view data, std::string& why,
                                  SaveWriteFn write = nullptr);

// The look save_whole_file takes before it writes, alone: kSaved when a
// save to the path may go ahead now, else kSaveRefused or kSaveFailed with
// why set as save_whole_file would set it. For a caller that must not
// start what it cannot undo (a lock taken on a server) before it knows
// the save is not refused; the save itself looks again.
CVNSYS_EXPORT int judge_save_target(std::string_view path, std::string& why);

// The words for a save of size bytes to the path that failed with errno
// err: the file, the reason and what the user can change (for a full disk
// or quota: make room, or save elsewhere).
CVNSYS_EXPORT std::string save_failure_text(std::string_view path, std::size_t size, int err);

// Opens the file the path names for a save written piece by piece: created
// when missing, with the mode and ACL a plain create in its folder gives
// (the folder's default ACL, else the user's umask), else emptied; made and
// opened relative to the folder the rule checked. Nothing but a regular file is opened, and the
// open never waits (a FIFO or a device put at the name is refused). What a
// save in place cut short left is settled first (see save_whole_file): note
// then says, once, when its record was dropped because the file had been
// written since (the caller tells it to the user as a warning; empty
// otherwise). The file is held shared (flock) before it is emptied, as
// every open of the system layer holds its file, and stays held by the
// descriptor; a file another open of the user's or root's holds
// exclusively is refused and left as it was (a lock only other users hold
// stops no save). Gives the descriptor (blocking writes), or -1 with errno
// set: EACCES with `refusal` set when the rule refuses the file or another
// open holds it so (the refusal empty otherwise).
CVNSYS_EXPORT int open_save_stream(std::string_view path, std::string& refusal, std::string& note);

// Puts back the earlier content of the file the path names when a save in
// place of it was cut short (the process killed, the machine stopped), its
// recovery record is still there and the file holds only what that save
// could have left; a file written since is left as it is and the record
// dropped. The saved file open below calls it before it opens one (the
// system layer's own: other libraries read through open_saved_file). Answers
// kSaved when there is nothing to undo (or no file), it is undone, or the
// record was dropped; kSaveRefused when another open holds the file (left
// as it is), kSaveFailed when the earlier content cannot be put back (the
// record stays for the next try).
int restore_interrupted_save(std::string_view path);

// The same, with words for the user in note: with kSaved, empty, or (once,
// as the record goes) that a record was dropped because the file had been
// written since the save it kept was cut short; otherwise what refused or
// failed.
int restore_interrupted_save(std::string_view path, std::string& note);

// Opens a file the saves above write for reading, as every reader of one
// opens it: a save in place of it that was cut short is put back first
// (restore_interrupted_save), then the file is opened read-only and shared,
// as CvnSdFileOpen opens it. Answers 0 with fd set, or CVNSD_FILE_OPEN with
// the errno in st: EACCES (a sharing violation) while a save holds the
// file or writes it in place, EIO when the earlier content of a save cut
// short cannot be put back (the file then holds part of a save and is not
// opened); the open's own errno otherwise. note: empty, or (once, as the record goes) that a record
// of a save cut short was dropped because the file had been written since,
// which the reader tells the user as a warning, opened or not.
CVNSYS_EXPORT std::int32_t open_saved_file(CvnSdStatus* st, std::string_view path, std::int32_t* fd,
                                           std::string& note);

// Opens the file the path names for appending (a log the user keeps), under
// the rule above: the same look as a save's (links followed as a save
// follows them; in a folder others can write, neither another user's file
// nor one with other names), then the file made owner-only when missing or
// opened, in the folder the look held, following no link and never
// waiting, and judged again on the open descriptor (a file made, replaced
// or given another name since the look is looked at afresh). Gives the
// descriptor (O_APPEND, blocking writes), or -1 with errno set: EACCES
// with `refusal` set when the rule refuses the file (a FIFO or a device at
// the name included; the refusal empty otherwise), EAGAIN when the file
// kept changing under the look.
CVNSYS_EXPORT int open_append_stream(std::string_view path, std::string& refusal);

// Opens the file the path names for writing where it stands, without
// emptying it (an update, or an append that may make the file), under the
// look and the checks of open_append_stream. flags: O_WRONLY or O_RDWR,
// with O_APPEND to append and O_CREAT to make a missing file, which is
// then made as a plain create makes it (the folder's default ACL, else the
// user's umask); a missing file without O_CREAT is ENOENT. A character
// device the user may write that is his own or root's, in a folder nobody
// else can write, reached through no link another user can move (the null
// device), is opened as it is, as a stream of the C library opens it.
// Answers as open_append_stream.
CVNSYS_EXPORT int open_in_place_stream(std::string_view path, int flags, std::string& refusal);

// Removes the entry the path names (a file the user named or keeps) under
// the rule above: the folders on the way walked and their links judged as a
// save's, the last name removed from the folder the walk held and never
// followed (a link there is removed, not what it names). Answers 0 when it
// is removed, ENOENT when nothing is there (or a folder on the way is
// missing), EACCES with why set when the rule refuses it (a link on the way
// another user can move, or another user's; another user's entry in a
// folder others can write: what lies at the name stays), else the errno
// of what failed (EISDIR for a folder), why empty. A file that cannot be
// written, or has other names, is removed as the folder allows.
CVNSYS_EXPORT int remove_saved_file(std::string_view path, std::string& why);

// The same for an entry the user asked to remove by its name (an object he
// deletes): the folders on the way and their links are judged as above, and
// what lies at the name is removed whoever owns it, as the folder allows,
// since it is the entry he named.
CVNSYS_EXPORT int remove_named_entry(std::string_view path, std::string& why);

// The same for a folder the user asked to remove with everything in it: the
// way to it walked and judged as above, the folder then removed from the
// folder the walk held, its tree walked on the descriptors it is opened on
// (a link inside removed as a link, no bound on an entry's path). A link
// at the name itself is removed as a link, what it names left as it is.
// Answers as remove_named_entry (0, ENOENT, EACCES with why, else the errno
// of the folder's own removal or of the first failure inside).
CVNSYS_EXPORT int remove_named_tree(std::string_view path, std::string& why);

}  // namespace cvn::sys
