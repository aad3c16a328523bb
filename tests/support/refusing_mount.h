// The refusing FUSE file system (support/fuse/refusing_fs.cpp) mounted
// for a test, where FUSE can be mounted: its files named *.out refuse
// every write request that reaches past a byte.
#pragma once
#include <string>

namespace logsift::testing {

class RefusingMount {
 public:
  // Mounts it on `directory`, which must exist and be empty.
  RefusingMount(std::string directory, long refuseFrom);
  ~RefusingMount();
  RefusingMount(const RefusingMount&) = delete;
  RefusingMount& operator=(const RefusingMount&) = delete;

  // False where it could not be mounted: no FUSE here, or no right to mount.
  bool mounted() const { return mounted_; }
  const std::string& path() const { return directory_; }

 private:
  std::string directory_;
  int pid_ = -1;
  bool mounted_ = false;
};

}  // namespace logsift::testing
