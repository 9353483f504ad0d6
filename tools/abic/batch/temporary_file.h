// A file written beside its target, that takes the target's place only
// when complete.
//
// Where the file system has them (Linux: ext4, xfs, btrfs, tmpfs), the data
// goes to an unnamed file (O_TMPFILE): a process killed by SIGKILL or the
// OOM killer leaves nothing behind, because the file never had a name.  At
// commit it is linked under a temporary name and renamed over the target,
// a window of a few system calls.  Elsewhere the file is created under a
// temporary name at once, and a later run writing into the same directory
// removes such names whose process (on this host) is gone.
//
// A temporary name is ".TARGET.abic-tmp-HOST-PID-N" in the target's
// directory (HOST a hash of the host name, so that runs on other machines
// sharing a network file system never take each other's files for stale
// ones), or ".abic-HASH.abic-tmp-HOST-PID-N" when the target's name is too
// long to carry.
//
// The new file gets the mode of the file it replaces, and its owner and
// group where the user may give them; a new target gets 0666 less the
// umask.  A symbolic link as target is replaced by the file, never
// followed.  A target that was not there when the temporary was made is
// not replaced if another process creates it before the commit: the
// commit fails and that file stays.
#ifndef ABIC_TOOL_BATCH_TEMPORARY_FILE_H
#define ABIC_TOOL_BATCH_TEMPORARY_FILE_H

#include <string>

#include "formats/status.h"

namespace abic_tool {

class temporary_file {
 public:
  // Once per process, before any thread starts: takes the umask and
  // installs the handlers that remove named temporaries when the process is
  // interrupted (SIGINT, SIGTERM, SIGHUP).
  static void prepare_process();

  // Opens a temporary for `target` (not "-"), ready for writing from
  // offset 0.
  static status create(const std::string& target, temporary_file& out);

  temporary_file() = default;
  ~temporary_file();
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  int descriptor() const noexcept { return fd_; }
  // Syncs the data, closes the file and puts it in the target's place.
  status commit();

 private:
  void discard() noexcept;
  status give_name();
  status put_in_place();

  int fd_ = -1;
  bool unnamed_ = false;         // O_TMPFILE: no name until commit
  bool target_existed_ = false;  // when the temporary was made: replace it
  int registry_slot_ = -1;
  std::string target_;
  std::string temp_path_;
};

}  // namespace abic_tool

#endif
