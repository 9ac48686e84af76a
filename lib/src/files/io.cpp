// Whole-file reads and writes, plain or compressed. The compression
// libraries are loaded when first needed (libz.so.1, libbz2.so.1.0), so the
// library builds and runs without their headers; a missing one makes only
// compressed names fail, with QLX_ERROR_NOT_SUPPORTED.
#include "files/io.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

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

// The parts of the two libraries' stable C interfaces that we use.
struct Zlib {
  void *(*open)(const char *, const char *) = nullptr;
  int (*read)(void *, void *, unsigned) = nullptr;
  int (*write)(void *, const void *, unsigned) = nullptr;
  int (*close)(void *) = nullptr;
  bool ok = false;
};

template <class F>
void bind(void *h, const char *name, F &f) {
  f = reinterpret_cast<F>(dlsym(h, name));
}

const Zlib *zlib() {
  static Zlib z;
  static std::once_flag once;
  std::call_once(once, [] {
    void *h = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    bind(h, "gzopen", z.open), bind(h, "gzread", z.read), bind(h, "gzwrite", z.write),
        bind(h, "gzclose", z.close);
    z.ok = z.open && z.read && z.write && z.close;
  });
  return z.ok ? &z : nullptr;
}

const Zlib *bzlib() {
  static Zlib z;
  static std::once_flag once;
  std::call_once(once, [] {
    void *h = dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) h = dlopen("libbz2.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    bind(h, "BZ2_bzopen", z.open), bind(h, "BZ2_bzread", z.read), bind(h, "BZ2_bzwrite", z.write);
    void (*cl)(void *) = nullptr;
    bind(h, "BZ2_bzclose", cl);
    static void (*close_fn)(void *) = nullptr;
    close_fn = cl;
    if (cl) z.close = [](void *f) { close_fn(f); return 0; };
    z.ok = z.open && z.read && z.write && z.close;
  });
  return z.ok ? &z : nullptr;
}

const Zlib *packer(Pack p) { return p == Pack::Gzip ? zlib() : bzlib(); }
const char *pack_name(Pack p) { return p == Pack::Gzip ? "zlib (libz.so.1)" : "libbzip2 (libbz2.so.1.0)"; }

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
      {".lp", FileKind::LP},     {".mps", FileKind::MPS},  {".ilp", FileKind::ILP}, {".sol", FileKind::SOL},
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

int read_file(const char *filename, Pack pack, std::string &out, std::string &err) {
  out.clear();
  if (pack == Pack::None) {
    std::FILE *f = std::fopen(filename, "rb");
    if (!f) {
      err = std::string("Unable to open file '") + filename + "' for reading: " + std::strerror(errno);
      return QLX_ERROR_FILE_READ;
    }
    char buf[1 << 16];
    size_t n;
    if (std::fseek(f, 0, SEEK_END) == 0) {
      long sz = std::ftell(f);
      if (sz > 0) out.reserve(static_cast<size_t>(sz));
      std::fseek(f, 0, SEEK_SET);
    }
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
      err = std::string("Error while reading file '") + filename + "'";
      return QLX_ERROR_FILE_READ;
    }
    return 0;
  }
  const Zlib *z = packer(pack);
  if (!z) {
    err = std::string("Cannot read compressed file '") + filename + "': " + pack_name(pack) +
          " is not available";
    return QLX_ERROR_NOT_SUPPORTED;
  }
  void *f = z->open(filename, "rb");
  if (!f) {
    err = std::string("Unable to open file '") + filename + "' for reading";
    return QLX_ERROR_FILE_READ;
  }
  char buf[1 << 16];
  int n;
  while ((n = z->read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  z->close(f);
  if (n < 0) {
    err = std::string("Error while decompressing file '") + filename + "'";
    return QLX_ERROR_FILE_READ;
  }
  return 0;
}

int write_file(const char *filename, Pack pack, const std::string &data, std::string &err) {
  if (pack == Pack::None) {
    std::FILE *f = std::fopen(filename, "wb");
    if (!f) {
      err = std::string("Unable to open file '") + filename + "' for writing: " + std::strerror(errno);
      return QLX_ERROR_FILE_WRITE;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
      err = std::string("Error while writing file '") + filename + "'";
      return QLX_ERROR_FILE_WRITE;
    }
    return 0;
  }
  const Zlib *z = packer(pack);
  if (!z) {
    err = std::string("Cannot write compressed file '") + filename + "': " + pack_name(pack) +
          " is not available";
    return QLX_ERROR_NOT_SUPPORTED;
  }
  void *f = z->open(filename, "wb");
  if (!f) {
    err = std::string("Unable to open file '") + filename + "' for writing";
    return QLX_ERROR_FILE_WRITE;
  }
  bool ok = true;
  size_t off = 0;
  while (ok && off < data.size()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - off, 1u << 20));
    ok = z->write(f, data.data() + off, chunk) == static_cast<int>(chunk);
    off += chunk;
  }
  int rc = z->close(f);
  if (!ok || (pack == Pack::Gzip && rc != 0)) {
    err = std::string("Error while writing file '") + filename + "'";
    return QLX_ERROR_FILE_WRITE;
  }
  return 0;
}

}  // namespace qlx::files
