#include "store/validate.h"

#include <cstring>

namespace qlx {

bool valid_utf8(const char *s, size_t n) {
  const auto *p = reinterpret_cast<const unsigned char *>(s);
  size_t k = 0;
  while (k < n) {
    unsigned char c = p[k];
    if (c < 0x80) {
      ++k;
      continue;
    }
    int len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return false;
    if (k + len > n) return false;
    for (int j = 1; j < len; ++j) {
      if ((p[k + j] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k + j] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    k += len;
  }
  return true;
}

int check_name(Model *m, const char *name, const char *what, int maxlen) {
  if (!name) return 0;
  size_t n = std::strlen(name);
  if (n > static_cast<size_t>(maxlen))
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, std::string(what) + " too long (" +
                                                   std::to_string(n) + " bytes, at most " +
                                                   std::to_string(maxlen) + ")");
  if (!valid_utf8(name, n))
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, std::string(what) + " is not valid UTF-8");
  return 0;
}

const char *kind_plural(int kind) {
  static const char *const w[] = {"variables", "linear constraints", "SOS constraints",
                                  "quadratic constraints", "general constraints"};
  return w[kind];
}

const char *kind_single(int kind) {
  static const char *const w[] = {"Variable", "Constraint", "SOS constraint",
                                  "Quadratic constraint", "General constraint"};
  return w[kind];
}

int bad_sense(Model *m, char c, const char *what) {
  std::string shown = (c >= 32 && c < 127) ? std::string(1, c) : "\\x" + std::to_string(static_cast<unsigned char>(c));
  return m->fail(QLX_ERROR_INVALID_ARGUMENT, std::string("Invalid sense '") + shown + "' for " +
                                                 what + " (must be '<', '>' or '=')");
}

int null_array(Model *m, const char *what) {
  return m->fail(QLX_ERROR_NULL_ARGUMENT, std::string("Null argument '") + what + "'");
}

}  // namespace qlx
