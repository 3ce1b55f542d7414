// The two profile functions, with the names, parameter orders and meaning of null pointers of
// kernel32's. The build picks one file per platform: on Windows they hand each call to
// kernel32's own (private_profile_win32.cpp); elsewhere they are our stand-ins, which answer
// as Windows does (private_profile_posix.cpp, over the pure profile text engine).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvane {

// The POSIX stand-ins follow Windows' rules for the file's text (see
// profile/text/profile_text.h) and for the buffer; where this host must choose, it chooses
// as follows.
//
// File names: a name holding '/' is a path, relative to the current directory or absolute.
// A bare name (no '/') is resolved, as Windows resolves it in the Windows directory, in
// $XDG_CONFIG_HOME/kelvane, else $HOME/.config/kelvane, and never in the current directory;
// a write creates that folder when it is missing. A backslash is an ordinary character. A
// null name means "win.ini" there; an empty name names no file.
//
// Texts are bytes. Section and key names compare with ASCII letter case ignored only, so
// "\xC9" and "\xE9" differ. A UTF-16LE file (with its byte-order mark) reads and writes as
// UTF-8 text.
//
// No file stays open and nothing is cached: every call reads the whole file afresh.

// Copies into buffer:
// - section and key given: the key's value, else the default; a null default is "", and
//   the default loses its trailing spaces and is copied otherwise as it stands. At most
//   size - 1 characters are copied, then a NUL; the result is the count before the NUL.
// - key null: the section's key names; section null: the file's section names (key and
//   default ignored). Each name is followed by a NUL and the list by one more; the result
//   counts the names and their NULs. A list that does not fit with both closing NULs is cut
//   to size - 2 characters followed by two NULs, and the result is size - 2 (0 when size is
//   1). A file without sections gives a single NUL and 0; a missing section, or one without
//   entries, gives the default as a plain value.
// A size of 0 leaves buffer untouched and gives 0. A missing or unreadable file reads as
// an empty one, and so does anything that is not a regular file (a pipe or a device: never
// waited on) and a file larger than 64 MiB.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                  char* buffer, uint32_t size, const char* file);

// Sets a value (text given), deletes a key (text null) or deletes a section (key null; text
// ignored), editing the file in place: only the lines concerned change. Returns 1 when the
// change was made or there was nothing to change, 0 when it failed; a failure leaves the
// file as it was. A missing file is created ("[section]\r\nkey=text\r\n"), and a delete
// in a missing file leaves an empty file, as on Windows.
//
// Fails (0) when section is null, the name names no file, the folder does not exist or
// can't be written, the file can't be read or is not a regular file (a pipe, a device) or is
// larger than 64 MiB, or the file is read-only: a file without any
// write permission bit counts as read-only for every user, root included, as Windows'
// read-only attribute does; other users also need write access to it.
//
// The new content goes to a temporary file in the same folder (".<name>.<pid>-<n>.tmp"),
// readable by its writer alone until the content is whole, reaches the disk, and replaces
// the file by a rename, so that a crash or a full disk leaves either the old file or the new
// one whole. A crash can leave that temporary file behind; the next write to the file removes
// those of writers whose process is gone. The file keeps its permission bits and, where
// allowed, its owner, else at least its group; a new file gets 0666 less the umask. Hard
// links to the file are not kept.
//
// Writers take turns: an advisory lock (flock) on the file's folder is held around reading,
// editing and replacing, so that two processes writing the same file at once lose no update.
// It binds only writers that take it, and is skipped where the folder can't be locked.
//
// A symbolic link stays a link, and the file it leads to is replaced (made, when the link
// dangles). A link is followed only where the kernel's protected-symlinks rule would follow
// it: in a sticky, world-writable folder only a link of the caller or of the folder's owner;
// otherwise the write fails (0) and changes nothing.
int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                   const char* file);

// The bytes of the file that the two functions read for a file name (found by the same
// rules); nothing when the name names no file, or the file is missing or can't be read.
std::optional<std::string> ReadPrivateProfileFile(const char* file);

}  // namespace kelvane
