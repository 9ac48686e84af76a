// Whole-file reads and writes, plain or compressed. The compression
// libraries are loaded when first needed (libz.so.1, libbz2.so.1.0), so the
// library builds and runs without their headers; a missing one makes only
// compressed names fail, with QLX_ERROR_NOT_SUPPORTED.
//
// Reads take regular files only (a directory, a device or a FIFO is refused
// before anything is read from it) and hand back the whole text or an
// error: a compressed stream that is cut off or corrupt is an error, never a
// shorter text. Writes report every failure of the write and of the close.
#include "files/io.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "divozovuz100.h"

namespace qlx::files {
namespace {

bool ends_with_ci(const std::string &s, const char *suf) {
  size_t n = std::strlen(suf);
  if (s.size() < n) return false;
  for (size_t k = 0; k < n; ++k) {
    char c = s[s.size() - n + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suf[k]) return false;
  }
  return true;
}

template <class F>
void bind(void *h, const char *name, F &f) {
  f = reinterpret_cast<F>(dlsym(h, name));
}

// The parts of zlib's stable C interface that we use (gzFile is a pointer).
struct Gz {
  void *(*dopen)(int, const char *) = nullptr;
  void *(*open)(const char *, const char *) = nullptr;
  int (*read)(void *, void *, unsigned) = nullptr;
  int (*write)(void *, const void *, unsigned) = nullptr;
  int (*close)(void *) = nullptr;  // Z_OK, or Z_BUF_ERROR after a cut-off stream, ...
};

// The parts of libbzip2's stable C interface that we use: the stream calls
// over a FILE*, which report every error through their first argument (the
// zlib-like BZ2_bzclose drops the close's errors).
struct Bz {
  void *(*read_open)(int *, std::FILE *, int, int, void *, int) = nullptr;
  int (*read)(int *, void *, void *, int) = nullptr;
  void (*read_unused)(int *, void *, void **, int *) = nullptr;
  void (*read_close)(int *, void *) = nullptr;
  void *(*write_open)(int *, std::FILE *, int, int, int) = nullptr;
  void (*write)(int *, void *, void *, int) = nullptr;
  void (*write_close)(int *, void *, int, unsigned *, unsigned *) = nullptr;
};
constexpr int kBzOk = 0, kBzStreamEnd = 4, kBzMaxUnused = 5000;

const Gz *gzlib() {
  static Gz z;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void *h = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    bind(h, "gzdopen", z.dopen), bind(h, "gzopen", z.open), bind(h, "gzread", z.read),
        bind(h, "gzwrite", z.write), bind(h, "gzclose", z.close);
    ok = z.dopen && z.open && z.read && z.write && z.close;
  });
  return ok ? &z : nullptr;
}

const Bz *bzlib() {
  static Bz z;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void *h = dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) h = dlopen("libbz2.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    bind(h, "BZ2_bzReadOpen", z.read_open), bind(h, "BZ2_bzRead", z.read),
        bind(h, "BZ2_bzReadGetUnused", z.read_unused), bind(h, "BZ2_bzReadClose", z.read_close),
        bind(h, "BZ2_bzWriteOpen", z.write_open), bind(h, "BZ2_bzWrite", z.write),
        bind(h, "BZ2_bzWriteClose", z.write_close);
    ok = z.read_open && z.read && z.read_unused && z.read_close && z.write_open && z.write &&
         z.write_close;
  });
  return ok ? &z : nullptr;
}

bool available(Pack p) { return p == Pack::Gzip ? gzlib() != nullptr : bzlib() != nullptr; }
const char *pack_name(Pack p) { return p == Pack::Gzip ? "zlib (libz.so.1)" : "libbzip2 (libbz2.so.1.0)"; }

std::string quoted(const char *filename) { return std::string("'") + filename + "'"; }

int open_error(const char *filename, const char *why, std::string &err) {
  err = "Unable to open file " + quoted(filename) + " for reading: " + why;
  return QLX_ERROR_FILE_READ;
}

int read_error(const char *filename, const char *why, std::string &err) {
  err = "Error while reading file " + quoted(filename) + ": " + why;
  return QLX_ERROR_FILE_READ;
}

int corrupt(const char *filename, std::string &err) {
  err = "Error while decompressing file " + quoted(filename) + ": the compressed data is cut off or corrupt";
  return QLX_ERROR_FILE_READ;
}

// Opens a regular file for reading. Anything else is refused before it is
// opened (a FIFO would block, a device could read without end) and again
// once open, in case the path changed in between.
int open_regular(const char *filename, int *fd, std::string &err) {
  if (int rc = refuse_irregular(filename, err)) return rc;
  int f = ::open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f < 0) return open_error(filename, std::strerror(errno), err);
  struct stat st;
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(f);
    return open_error(filename, "it is not a regular file", err);
  }
  int flags = ::fcntl(f, F_GETFL);
  if (flags >= 0) ::fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
  *fd = f;
  return 0;
}

int read_plain(const char *filename, int fd, std::string &out, std::string &err) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int e = errno;
      ::close(fd);
      return read_error(filename, std::strerror(e), err);
    }
  }
  ::close(fd);
  return 0;
}

// zlib reads plain data as it is; a gzip stream must end complete, which
// gzclose reports (Z_BUF_ERROR for a stream cut off).
int read_gzip(const char *filename, int fd, std::string &out, std::string &err) {
  const Gz *z = gzlib();
  void *f = z->dopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return open_error(filename, "zlib cannot open it", err);
  }
  char buf[1 << 16];
  int n;
  while ((n = z->read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  int rc = z->close(f);
  if (n < 0 || rc != 0) return corrupt(filename, err);
  return 0;
}

// One bzip2 stream after another (as parallel compressors write them) until
// the data ends or bytes follow that start no stream (ignored, as zlib and
// the bzip2 program do). The first stream must be there.
int read_bzip2(const char *filename, int fd, std::string &out, std::string &err) {
  const Bz *z = bzlib();
  std::FILE *fp = ::fdopen(fd, "rb");
  if (!fp) {
    ::close(fd);
    return read_error(filename, std::strerror(errno), err);
  }
  char buf[1 << 16];
  char carry[kBzMaxUnused];
  int ncarry = 0;
  bool ok = true;
  for (bool first = true; ok; first = false) {
    // A further stream starts with "BZh"; read enough to tell.
    while (!first && ncarry < 3 && !std::feof(fp) && !std::ferror(fp))
      ncarry += static_cast<int>(std::fread(carry + ncarry, 1, static_cast<size_t>(3 - ncarry), fp));
    if (std::ferror(fp)) {
      ok = false;
      break;
    }
    if (!first && (ncarry < 3 || std::memcmp(carry, "BZh", 3) != 0)) break;
    int e = kBzOk;
    void *b = z->read_open(&e, fp, 0, 0, ncarry ? carry : nullptr, ncarry);
    if (e != kBzOk) {
      if (b) z->read_close(&e, b);
      ok = false;
      break;
    }
    do {
      int n = z->read(&e, b, buf, sizeof buf);
      if ((e == kBzOk || e == kBzStreamEnd) && n > 0) out.append(buf, static_cast<size_t>(n));
    } while (e == kBzOk);
    ok = e == kBzStreamEnd;
    if (ok) {
      void *unused = nullptr;
      int nunused = 0;
      z->read_unused(&e, b, &unused, &nunused);
      ok = e == kBzOk && nunused >= 0 && nunused <= kBzMaxUnused;
      if (ok) std::memcpy(carry, unused, static_cast<size_t>(ncarry = nunused));
    }
    z->read_close(&e, b);
  }
  std::fclose(fp);
  if (!ok) return corrupt(filename, err);
  return 0;
}

int write_error(const char *filename, int e, std::string &err) {
  err = "Error while writing file " + quoted(filename) + (e ? std::string(": ") + std::strerror(e) : "");
  return QLX_ERROR_FILE_WRITE;
}

int write_plain(const char *filename, const char *data, size_t size, std::string &err) {
  std::FILE *f = std::fopen(filename, "wb");
  if (!f) {
    err = "Unable to open file " + quoted(filename) + " for writing: " + std::strerror(errno);
    return QLX_ERROR_FILE_WRITE;
  }
  errno = 0;
  bool ok = std::fwrite(data, 1, size, f) == size;
  int e = errno;
  ok = std::fflush(f) == 0 && ok;
  if (!e) e = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!e) e = errno;
  return ok ? 0 : write_error(filename, e, err);
}

// gzwrite answers 0 for a failed write, gzclose a nonzero code for a failed
// flush or close.
int write_gzip(const char *filename, const std::string &data, std::string &err) {
  const Gz *z = gzlib();
  errno = 0;
  void *f = z->open(filename, "wb");
  if (!f) {
    err = "Unable to open file " + quoted(filename) + " for writing" +
          (errno ? std::string(": ") + std::strerror(errno) : "");
    return QLX_ERROR_FILE_WRITE;
  }
  bool ok = true;
  for (size_t off = 0; ok && off < data.size();) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - off, 1u << 20));
    ok = z->write(f, data.data() + off, chunk) == static_cast<int>(chunk);
    off += chunk;
  }
  errno = 0;
  ok = z->close(f) == 0 && ok;
  return ok ? 0 : write_error(filename, errno, err);
}

// The stream is compressed into memory, where nothing fails but memory, and
// then written as a plain file with every result checked: libbzip2's own
// file close drops write errors, and after one it cannot release its state.
int write_bzip2(const char *filename, const std::string &data, std::string &err) {
  const Bz *z = bzlib();
  char *mem = nullptr;
  size_t len = 0;
  std::FILE *ms = ::open_memstream(&mem, &len);
  if (!ms) throw std::bad_alloc();
  int e = kBzOk;
  // Block size 9 and work factor 30, as the bzip2 program writes.
  void *b = z->write_open(&e, ms, 9, 0, 30);
  for (size_t off = 0; e == kBzOk && off < data.size();) {
    int chunk = static_cast<int>(std::min<size_t>(data.size() - off, 1u << 20));
    z->write(&e, b, const_cast<char *>(data.data() + off), chunk);
    off += static_cast<size_t>(chunk);
  }
  if (b) z->write_close(&e, b, e == kBzOk ? 0 : 1, nullptr, nullptr);
  bool ok = e == kBzOk;
  ok = std::fclose(ms) == 0 && ok;
  if (!ok) {
    std::free(mem);
    throw std::bad_alloc();
  }
  int rc = write_plain(filename, mem, len, err);
  std::free(mem);
  return rc;
}

}  // namespace

FileName classify(const char *filename) {
  FileName f;
  if (!filename) return f;
  std::string s(filename);
  if (ends_with_ci(s, ".gz")) {
    f.pack = Pack::Gzip;
    s.resize(s.size() - 3);
  } else if (ends_with_ci(s, ".bz2")) {
    f.pack = Pack::Bzip2;
    s.resize(s.size() - 4);
  }
  static const struct { const char *suf; FileKind k; } table[] = {
      {".lp", FileKind::LP},     {".mps", FileKind::MPS},  {".qps", FileKind::MPS}, {".ilp", FileKind::ILP},
      {".sol", FileKind::SOL},
      {".json", FileKind::JSON}, {".mst", FileKind::MST},  {".hnt", FileKind::HNT}, {".bas", FileKind::BAS},
      {".ord", FileKind::ORD},   {".prm", FileKind::PRM}};
  for (auto &t : table)
    if (ends_with_ci(s, t.suf)) f.kind = t.k;
  return f;
}

bool is_model_kind(FileKind k) { return k == FileKind::LP || k == FileKind::MPS || k == FileKind::ILP; }
bool is_attr_kind(FileKind k) {
  return k == FileKind::SOL || k == FileKind::JSON || k == FileKind::MST || k == FileKind::HNT ||
         k == FileKind::BAS || k == FileKind::ORD;
}

int refuse_irregular(const char *filename, std::string &err) {
  struct stat st;
  if (::stat(filename, &st) != 0 || S_ISREG(st.st_mode)) return 0;
  return open_error(filename, S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file", err);
}

int read_file(const char *filename, Pack pack, std::string &out, std::string &err) {
  out.clear();
  if (pack != Pack::None && !available(pack)) {
    err = "Cannot read compressed file " + quoted(filename) + ": " + pack_name(pack) + " is not available";
    return QLX_ERROR_NOT_SUPPORTED;
  }
  int fd = -1;
  if (int rc = open_regular(filename, &fd, err)) return rc;
  int rc = pack == Pack::None    ? read_plain(filename, fd, out, err)
           : pack == Pack::Gzip ? read_gzip(filename, fd, out, err)
                                : read_bzip2(filename, fd, out, err);
  if (rc) out.clear();
  return rc;
}

int write_file(const char *filename, Pack pack, const std::string &data, std::string &err) {
  if (pack == Pack::None) return write_plain(filename, data.data(), data.size(), err);
  if (!available(pack)) {
    err = "Cannot write compressed file " + quoted(filename) + ": " + pack_name(pack) + " is not available";
    return QLX_ERROR_NOT_SUPPORTED;
  }
  return pack == Pack::Gzip ? write_gzip(filename, data, err) : write_bzip2(filename, data, err);
}

}  // namespace qlx::files
