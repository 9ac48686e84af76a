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

// 0, or a code with `err` set: QLX_ERROR_FILE_READ (cannot open, read or decompress),
// QLX_ERROR_NOT_SUPPORTED (compression library not available).
int read_file(const char *filename, Pack pack, std::string &out, std::string &err);
// 0, or QLX_ERROR_FILE_WRITE / QLX_ERROR_NOT_SUPPORTED with `err` set.
int write_file(const char *filename, Pack pack, const std::string &data, std::string &err);

}  // namespace qlx::files
