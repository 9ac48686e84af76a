/*
 * Words the refusals for bad names, counts and numbers, and checks whole lists of linear terms.
 * The inline checks in the header make the cheap test and call a refuse function here only after
 * it fails, so those functions find out which condition was broken and accept nothing themselves.
 * Errors go through Model::fail, whose return value is handed back up; 0 means accepted.
 */
#include "store/validate.h"

#include <cstring>

#include "core/params.h"

namespace qlx {

// Decodes by hand: the lead byte gives the length and the top bits, and each continuation byte
// adds six more. C3 A9 starts with cp = 3 and ends at 3 * 64 + 41 = 233, which is U+00E9. Empty
// input is valid.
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
    // Refuses a code point written in more bytes than it needs, such as C0 80, which decodes to 0
    // with len 2, and also surrogates and values past U+10FFFF, which the bit patterns above let
    // through.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    k += len;
  }
  return true;
}

// The limit counts bytes, so 128 two-byte characters exceed a maxlen of 255. Length is tested
// first and decides the message for a name that is also malformed.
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

std::string element_label(const char *noun, int pos, const char *name) {
  if (name && *name) return std::string(noun) + " '" + name + "'";
  return std::string(noun) + " " + std::to_string(pos);
}

int refuse_value(Model *m, const char *what, double v, const std::string &elem,
                 const std::string &why) {
  std::string shown = is_pos_inf(v) ? "+infinity" : is_neg_inf(v) ? "-infinity" : format_double(v);
  return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                 std::string("Invalid ") + what + " " + shown + " for " + elem + " (" + why + ")");
}

// Reached when |v| < kMaxCoef is false, which includes NaN and infinity. check_coef reports those
// two, leaving the size message for finite values such as 2e15.
int refuse_matrix_coef(Model *m, double v, const char *what, const std::string &elem) {
  if (int rc = check_coef(m, v, what)) return rc;
  return refuse_value(m, what, v, elem, "coefficients must be below 1e15 in absolute value");
}

namespace {

// A pair lower <= ... <= upper that failed its check: NaN, or a lower side
// of +infinity or an upper side of -infinity, which nothing meets.
int refuse_sides(Model *m, double lower, double upper, const std::string &elem,
                 const char *lower_what, const char *upper_what, const char *why) {
  // NaN on either side is reported before an infinity: a lower of +infinity with an upper of NaN
  // gets the NaN text. After that, if lower is not +infinity, the failed check leaves only an
  // upper of -infinity, so the last line needs no test.
  if (int rc = check_bound(m, lower, lower_what)) return rc;
  if (int rc = check_bound(m, upper, upper_what)) return rc;
  if (is_pos_inf(lower)) return refuse_value(m, lower_what, lower, elem, why);
  return refuse_value(m, upper_what, upper, elem, why);
}

}  // namespace

int refuse_var_bounds(Model *m, double lb, double ub, const std::string &elem) {
  return refuse_sides(m, lb, ub, elem, "lower bound", "upper bound", "no value meets it");
}

int refuse_row_side(Model *m, char sense, double rhs, const std::string &elem) {
  if (int rc = check_bound(m, rhs, "right-hand side")) return rc;
  return refuse_value(m, "right-hand side", rhs, elem,
                      std::string("no activity meets it with sense '") + sense + "'");
}

int refuse_range_sides(Model *m, double lower, double upper, const std::string &elem) {
  return refuse_sides(m, lower, upper, elem, "range lower bound", "range upper bound",
                      "no activity meets it");
}

const char *kind_plural(int kind) {
  // Indexed directly by kind, so the entries must follow the order of the kind constants.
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

int check_count(Model *m, int n, const char *what) {
  if (n >= 0) return 0;
  return m->fail(QLX_ERROR_INVALID_ARGUMENT, std::string("Invalid number of ") + what + " " + std::to_string(n));
}

// A row's linear terms: count, arrays, positions and coefficients.
int check_row(Model *m, int numnz, const int *cind, const double *cval) {
  if (int rc = check_count(m, numnz, "nonzeros")) return rc;
  // Null arrays are fine for an empty row. This test must precede check_positions, which reads
  // cind, and that must precede the loop, which looks up a name by cind[k]. A position given twice
  // passes.
  if (numnz > 0 && (!cind || !cval)) return null_array(m, "cind/cval");
  if (int rc = check_positions(m, KV, numnz, cind)) return rc;
  for (int k = 0; k < numnz; ++k)
    if (int rc = check_matrix_coef(m, cval[k], "constraint coefficient", [&] {
          return element_label("variable", cind[k], m->s.var_name(cind[k]));
        }))
      return rc;
  return 0;
}

// An objective's linear terms: count, arrays, positions and coefficients.
int check_lin(Model *m, int n, const int *ind, const double *val) {
  if (int rc = check_count(m, n, "terms")) return rc;
  if (n > 0 && (!ind || !val)) return null_array(m, "lind/lval");
  if (int rc = check_positions(m, KV, n, ind)) return rc;
  // Only finiteness is tested: 1e16 passes as an objective coefficient, while check_row refuses it
  // as a matrix coefficient.
  for (int k = 0; k < n; ++k)
    if (int rc = check_coef(m, val[k], "objective coefficient")) return rc;
  return 0;
}

}  // namespace qlx
