// The one reader and writer of key=value files (the settings store, the module's information).
// One "key=value" a line; blank lines and lines starting with '#' are comments. A line that
// cannot be read is logged with its line number and ignored, so a damaged file still gives
// every line that is sound, and the fallbacks stand in for the rest.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

using VGKeyValueMap = std::map<std::string, std::string>;

class VGKeyValueFile {
 public:
  // Files larger than this are not read at all (one log line): a settings file is a few lines,
  // anything this large is not one.
  static constexpr size_t kMaxFileSize = 64 * 1024;
  // At most this many unreadable lines of one file are logged one by one; the rest are counted
  // in one closing line, so a garbage file cannot flood the log.
  static constexpr int kMaxLoggedLines = 5;

  // Parses text; sourceName (a path) only appears in the log lines.
  static VGKeyValueMap parse(const std::string& text, const std::string& sourceName);
  // Reads and parses a file. A missing file gives an empty map silently; a file that cannot be
  // read, is not a regular file, or is too large gives an empty map and one log line. A leading
  // UTF-8 byte-order mark is not part of the first line.
  static VGKeyValueMap read(const std::string& path);

  // Keys: letters, digits, '_', '.', '-'. Values: no line breaks, no NUL.
  static bool isValidKey(const std::string& key);
  static bool isValidValue(const std::string& value);
  // One "key=value\n" per entry, in key order. Entries that are not valid are left out.
  static std::string serialize(const VGKeyValueMap& entries);

  // Replaces the file at path with contents so that a reader sees either the old file or the
  // new one, never a part: a temporary file in the same folder (path + ".tmp"), written in full,
  // fsync, rename over the old one, fsync of the folder, all under a lock of the folder (flock)
  // that keeps two saves from sharing the temporary file. A save killed half way leaves that
  // file, which the next save replaces. Where the file system gives no such lock, each save
  // writes a temporary file of its own (path + ".tmp-" and six characters). Creates the folder (mode 0700) when missing. On failure
  // the old file is untouched, the temporary file is removed and error says why. The new file has
  // the mode less the process's umask: private by default; files made for others to read (frames)
  // pass 0666.
  static bool writeAtomically(const std::string& path, const std::string& contents, std::string* error,
                              mode_t mode = 0600);

  // Test seam: runs after the temporary file is written and synced, just before the rename.
  static void setBeforeRenameHookForTesting(std::function<void()> hook);
};
