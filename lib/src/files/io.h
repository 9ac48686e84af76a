// File access for the readers and writers: the kind of a file follows its
// name; whole files are read into memory and written from memory, through
// zlib (".gz") or libbzip2 (".bz2") when the name asks for compression.
#pragma once

#include <string>

namespace qlx::files {

enum class FileKind { Unknown, LP, MPS, ILP, SOL, JSON, MST, HNT, BAS, ORD, PRM };
enum class Pack { None, Gzip, Bzip2 };

struct FileName {
  FileKind kind = FileKind::Unknown;
  Pack pack = Pack::None;
};

// The kind is the last suffix of the name, compared without regard to case,
// after dropping a final ".gz" or ".bz2".
FileName classify(const char *filename);
bool is_model_kind(FileKind k);
bool is_attr_kind(FileKind k);

// Only regular files are read: QLX_ERROR_FILE_READ with `err` naming the
// path for a directory, a device or a FIFO, else 0 (also for a path that
// does not exist: opening it reports that).
int refuse_irregular(const char *filename, std::string &err);
// The whole file, decompressed when `pack` says so. 0, or a code with `err`
// set and `out` empty: QLX_ERROR_FILE_READ (not a regular file, cannot open
// or read, a compressed stream cut off or corrupt), QLX_ERROR_NOT_SUPPORTED
// (compression library not available).
int read_file(const char *filename, Pack pack, std::string &out, std::string &err);
// 0, or QLX_ERROR_FILE_WRITE (any failed write, flush or close) /
// QLX_ERROR_NOT_SUPPORTED with `err` set.
int write_file(const char *filename, Pack pack, const std::string &data, std::string &err);

}  // namespace qlx::files
