// A FUSE file system for the tests of refused writes on a real file
// system: one flat directory held in memory, whose files named *.out
// refuse with EIO every write request that reaches past a byte; every
// other file takes every write. The kernel then makes a large write of
// the program short at a page edge and the next one fail, as a failing
// disk or network file system does.
//
//   refusing_fs MOUNTPOINT REFUSE_FROM_BYTE
//
// It runs in the foreground, on one thread, until it is unmounted.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::map<std::string, std::string> g_files;  // "/name" to its bytes
std::mutex g_mutex;
long g_refuseFrom = 0;

bool refuses(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".out") == 0; }

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  auto it = g_files.find(path);
  if (it == g_files.end()) return -ENOENT;
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(it->second.size());
  return 0;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  std::lock_guard<std::mutex> lock(g_mutex);
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [name, bytes] : g_files) fill(buffer, name.c_str() + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int open(const char* path, fuse_file_info* fi) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(path);
  if (it == g_files.end()) return -ENOENT;
  if (fi->flags & O_TRUNC) it->second.clear();
  return 0;
}

int create(const char* path, mode_t, fuse_file_info*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_files[path].clear();
  return 0;
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(path);
  if (it == g_files.end()) return -ENOENT;
  const std::string& bytes = it->second;
  if (static_cast<size_t>(offset) >= bytes.size()) return 0;
  size_t n = std::min(size, bytes.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, bytes.data() + offset, n);
  return static_cast<int>(n);
}

int write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(path);
  if (it == g_files.end()) return -ENOENT;
  if (refuses(path) && offset + static_cast<off_t>(size) > g_refuseFrom) return -EIO;
  std::string& bytes = it->second;
  if (bytes.size() < static_cast<size_t>(offset) + size) bytes.resize(static_cast<size_t>(offset) + size);
  std::memcpy(bytes.data() + offset, buffer, size);
  return static_cast<int>(size);
}

int truncate(const char* path, off_t size, fuse_file_info*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(path);
  if (it == g_files.end()) return -ENOENT;
  it->second.resize(static_cast<size_t>(size));
  return 0;
}

int unlink(const char* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_files.erase(path) == 1 ? 0 : -ENOENT;
}

int utimens(const char*, const struct timespec*, fuse_file_info*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  g_refuseFrom = std::atol(argv[2]);
  fuse_operations ops{};
  ops.getattr = getattr;
  ops.readdir = readdir;
  ops.open = open;
  ops.create = create;
  ops.read = read;
  ops.write = write;
  ops.truncate = truncate;
  ops.unlink = unlink;
  ops.utimens = utimens;
  char name[] = "refusing_fs";
  char foreground[] = "-f";
  char oneThread[] = "-s";
  char* args[] = {name, foreground, oneThread, argv[1], nullptr};
  return fuse_main(4, args, &ops, nullptr);
}
