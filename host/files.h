// Files: the current place, its listing, file times and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/date_time.h"

namespace kelvane {

// What a writer changes as it goes: a file's size and its last-modification time to the
// finest step that the platform keeps. Only compared for equality.
struct FileState {
  int64_t size = 0;
  int64_t modified_ticks = 0;
  friend constexpr bool operator==(const FileState&, const FileState&) = default;
};

// A file opened for reading bytes. Closed when dropped, on every path.
class BinaryFile {
 public:
  virtual ~BinaryFile() = default;
  // The signed little-endian 16-bit word at a 1-based byte position. Raises "Input past end
  // of file" (62) when the file does not hold both bytes, or the platform's error when the
  // read fails.
  virtual int16_t ReadInt16(int64_t position) = 0;
};

// One walk over the normal files of a folder, in the folder's own order: no folders, no
// hidden or system files, and no file whose name the system can't hand on whole (told to the
// lister's listener instead). The walk holds what it needs until it is dropped.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  // The next name (without folder), or nothing at the end.
  virtual std::optional<std::string> Next() = 0;
};

// A name that a listing passed over because the system can't hand it on whole, so that no
// call could reach the file by it (on Windows: a character of it is not in the ANSI code page,
// in which Kelvane names files).
struct UnlistedName {
  std::string shown;       // the name, each character that can't be given as '?'
  std::string characters;  // those characters, as Unicode numbers ("U+65E5")
};

// Told of each name that a listing passes over, as the listing comes to it.
class UnlistedNameListener {
 public:
  virtual ~UnlistedNameListener() = default;
  virtual void Unlisted(const UnlistedName& name) = 0;
};

// Reading a file's bytes: all that the saved-game reader needs.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Opens a file for reading bytes, without locks and without blocking its writer. Raises
  // "File not found" (53), "Path/File access error" (75), or "Permission denied" (70) when
  // another program holds the file so that it can't be read now.
  virtual std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) = 0;
};

// What starts walks over the current directory (each a DirectoryListing): all that the
// wildcard listing needs.
class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;
  // The normal files of the current directory. A folder that can't be read lists nothing.
  virtual std::unique_ptr<DirectoryListing> ListCurrentDirectory() = 0;
  // The same, where the host may leave out the names that can't match a wildcard ('*' any
  // run of characters, '?' one, letter case ignored), as a system that matches names itself
  // lists a crowded folder much faster. Callers still match each name themselves.
  virtual std::unique_ptr<DirectoryListing> ListCurrentDirectoryNarrowedTo(
      const std::string& /*wildcard*/) {
    return ListCurrentDirectory();
  }
  // The bytes of the character that begins a listed name's text (0 for the empty text): a
  // name's characters as the system counts them. POSIX names are UTF-8, as Wine writes a
  // Windows game's; Windows' are in the ANSI code page, one or two bytes each.
  virtual size_t CharacterBytes(std::string_view text) { return text.empty() ? 0 : 1; }
  // A listed name in lower case, letters beyond ASCII too, as Windows lowers them.
  virtual std::string LowerCaseName(const std::string& name) = 0;
  // Where the listings tell the names that they pass over from now on (nullptr: nowhere, as
  // at first). Only a system whose names some files' names can't be given in passes any over:
  // POSIX names are bytes, and none.
  virtual void TellUnlistedNamesTo(UnlistedNameListener* /*listener*/) {}
};

// Files: the current place, its listing, file times and bytes.
class Files : public FileReader, public DirectoryLister {
 public:
  // Makes a folder (and its drive) current, so that bare names resolve there. Raises "Path
  // not found" (76) or the platform's error when it can't.
  virtual void SetCurrentPlace(const std::string& folder) = 0;
  // False once the folder that SetCurrentPlace made current is gone: deleted, or its name
  // leads to no folder or to another one (moved away, made anew). True while it is there, and
  // where the system can't tell. Raises nothing.
  virtual bool CurrentPlaceIsThere() = 0;
  // A file's last-modification time; raises "File not found" (53) when the file can't be
  // reached.
  virtual DateTime FileModified(const std::string& name) = 0;
  // A file's size and fine time; raises "File not found" (53) when the file can't be
  // reached. Never opens the file, so that it can't stand in its writer's way.
  virtual FileState FileStateOf(const std::string& name) = 0;
};

}  // namespace kelvane
