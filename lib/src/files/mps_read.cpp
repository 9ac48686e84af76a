// MPS reader (free form, read by blanks; fixed form by columns when a read by
// blanks fails): NAME, OBJSENSE, ROWS, COLUMNS with integer markers, RHS,
// RANGES, BOUNDS, SOS, QUADOBJ, QMATRIX, QCMATRIX (QSECTION: of the objective
// row as QUADOBJ, of another row as QCMATRIX), INDICATORS, GENCONS, ENDATA.
// The whole file is in memory; names are looked up as views into it.
#include <algorithm>
#include <unordered_map>

#include "divozovuz100.h"
#include "files/formats.h"

namespace qlx::files {
namespace {

enum Sec { S_NONE, S_NAME, S_OBJSENSE, S_ROWS, S_COLUMNS, S_RHS, S_RANGES, S_BOUNDS, S_SOS,
           S_QUADOBJ, S_QMATRIX, S_QCMATRIX, S_INDICATORS, S_GENCONS, S_END };

// Whether a bound type's value follows the column: always, optionally or
// never.
enum class BoundValue { kNeeds, kOptional, kNone };

struct Reader {
  FileModel &fm;
  std::string &err;
  Lines in;
  NameIndex rows;  // -1 objective, -2 other free rows
  NameIndex cols;
  std::vector<double> range;                       // per row, NaN if none
  std::vector<std::vector<std::pair<std::pair<int, int>, double>>> qc;  // per row with QCMATRIX
  std::vector<int> qc_row;
  std::vector<std::pair<int, std::pair<int, double>>> ind;  // row -> (binary, value)
  std::vector<char> bounded;  // columns named in BOUNDS
  std::string_view line_;     // the line being read
  // GENCONS: the general constraints other than indicators, and the order
  // of all of them (an entry >= 0 is one of `gc`, -1 - k the indicator
  // named by the k-th INDICATOR line).
  std::vector<GenConstr> gc;
  std::vector<int> gc_order;
  std::vector<std::string> gc_ind_rows;  // the rows of the INDICATOR lines
  bool has_gencons = false;
  bool obj_named = false;
  std::string_view objname;

  // Fixed form: data lines that keep its layout are split by its columns,
  // so that names may hold blanks.
  bool fixed = false;

  Reader(const std::string &data, FileModel &f, std::string &e, bool fixed_form)
      : fm(f), err(e), in(data), fixed(fixed_form) {}

  int fail(const std::string &what) {
    err = "line " + std::to_string(in.lineno) + ": " + what;
    return QLX_ERROR_FILE_READ;
  }
  int col_of(std::string_view name) { return cols.find(name); }
  bool row_of(std::string_view name, int *r) {
    *r = rows.find(name);
    return *r != -1 || (obj_named && name == objname);
  }
  int num(std::string_view tok, double *v) {
    if (!parse_num(tok, v)) return fail("invalid number '" + std::string(tok) + "'");
    return 0;
  }

  // Parsing state that lines of one section carry to the next.
  Sec sec = S_NONE;
  int lastcol = -1;          // COLUMNS: the column of the previous line
  std::string_view lastname;
  bool intmark = false;      // COLUMNS: between 'INTORG' and 'INTEND' markers
  int qcrow = -1;            // QCMATRIX: the slot in `qc` of its row
  Sos *sos = nullptr;        // SOS: the set whose members follow

  int run();
  int header(const std::string_view *t, int n);
  int qcmatrix_header(const std::string_view *t, int n);
  int data_line(const std::string_view *t, int n);
  int sense_line(std::string_view word);
  int rows_line(const std::string_view *t, int n);
  int columns_line(const std::string_view *t, int n);
  int rhs_ranges_line(const std::string_view *t, int n);
  int bounds_line(const std::string_view *t, int n);
  bool bound_operands(const std::string_view *t, int n, BoundValue value, std::string_view &cname,
                      std::string_view &vtok);
  int sos_line(const std::string_view *t, int n);
  int quadratic_line(const std::string_view *t, int n);
  int indicators_line(const std::string_view *t, int n);
  int gencons_line(const std::string_view *t, int n);
  int gencons_head(int kind, const std::string_view *t, int n);
  int gencons_entry(const std::string_view *t, int n);
  int finish();
  void apply_ranges();
  int split_special_rows();
  void add_qconstrs(std::vector<std::vector<std::pair<int, double>>> &lin);
  void add_indicators(std::vector<std::vector<std::pair<int, double>>> &lin);
  int order_gens();
};

// The six fields of fixed-form MPS, as [begin, end) positions of a line:
// columns 2-3, 5-12, 15-22, 25-36, 40-47 and 50-61. Returns the number of
// fields that are not blank (each without its surrounding blanks), or -1
// when a column between fields or after the last is not blank: the line
// does not keep the layout.
int split_fixed(std::string_view line, std::string_view *tok) {
  static constexpr size_t kBegin[6] = {1, 4, 14, 24, 39, 49}, kEnd[6] = {3, 12, 22, 36, 47, 61};
  const size_t len = line.size();
  auto blank = [&](size_t a, size_t b) {
    for (size_t k = a; k < b && k < len; ++k)
      if (!is_space(line[k])) return false;
    return true;
  };
  if (!blank(0, 1) || !blank(61, len)) return -1;
  for (int f = 1; f < 6; ++f)
    if (!blank(kEnd[f - 1], kBegin[f])) return -1;
  int n = 0;
  for (int f = 0; f < 6 && kBegin[f] < len; ++f) {
    std::string_view v = line.substr(kBegin[f], std::min(kEnd[f], len) - kBegin[f]);
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    if (!v.empty()) tok[n++] = v;
  }
  return n;
}

bool is_max(std::string_view w) { return iequals(w, "MAX") || iequals(w, "MAXIMIZE"); }
bool is_min(std::string_view w) { return iequals(w, "MIN") || iequals(w, "MINIMIZE"); }

int Reader::run() {
  std::string_view line, t[8];
  while (in.next(line)) {
    if (line.empty() || line[0] == '*') continue;
    line_ = line;
    // A line that starts in the first column is a section header.
    const bool data = is_space(line[0]);
    int n = fixed && data ? split_fixed(line, t) : -1;
    if (n < 0) n = split(line, t, 7);
    if (n == 0) continue;
    int rc = data ? data_line(t, n) : header(t, n);
    if (rc) return rc;
    if (sec == S_END) break;
  }
  if (sec != S_END) return fail("missing ENDATA");
  if (int rc = finish()) return rc;
  return order_gens();
}

int Reader::header(const std::string_view *t, int n) {
  std::string_view h = t[0];
  if (iequals(h, "NAME")) {
    sec = S_NAME;
    if (n > 1) fm.name = std::string(t[1]);
    // Fixed form: the name is the rest of the line from column 15, however
    // many words it holds (the split stops counting them after seven).
    if (fixed && n > 2 && t[1].data() - t[0].data() == 14) {
      std::string_view rest = line_.substr(14);
      while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
      fm.name = std::string(rest);
    }
  } else if (iequals(h, "OBJSENSE")) {
    sec = S_OBJSENSE;
    if (n > 1) {
      if (is_max(t[1])) fm.sense = -1;
      else if (is_min(t[1])) fm.sense = 1;
      else return fail("invalid objective sense '" + std::string(t[1]) + "'");
    }
  } else if (sec == S_OBJSENSE && n == 1 && (is_max(h) || is_min(h))) {
    // The sense written at the start of its line.
    fm.sense = is_max(h) ? -1 : 1;
  } else if (iequals(h, "ROWS")) sec = S_ROWS;
  else if (iequals(h, "COLUMNS")) sec = S_COLUMNS;
  else if (iequals(h, "RHS")) sec = S_RHS;
  else if (iequals(h, "RANGES")) sec = S_RANGES;
  else if (iequals(h, "BOUNDS")) sec = S_BOUNDS;
  else if (iequals(h, "SOS")) sec = S_SOS;
  else if (iequals(h, "QUADOBJ")) sec = S_QUADOBJ;
  else if (iequals(h, "QMATRIX")) sec = S_QMATRIX;
  else if (iequals(h, "INDICATORS")) sec = S_INDICATORS;
  else if (iequals(h, "GENCONS")) sec = S_GENCONS, has_gencons = true;
  else if (iequals(h, "QCMATRIX") || iequals(h, "QSECTION")) return qcmatrix_header(t, n);
  else if (iequals(h, "ENDATA")) sec = S_END;
  else return fail("unknown section '" + std::string(h) + "'");
  return 0;
}

int Reader::qcmatrix_header(const std::string_view *t, int n) {
  sec = S_QCMATRIX;
  if (n < 2) return fail("QCMATRIX without a row name");
  int r;
  if (!row_of(t[1], &r)) return fail("QCMATRIX for unknown row '" + std::string(t[1]) + "'");
  if (r < 0) {
    // QSECTION of the objective row: one triangle of the symmetric
    // matrix, as QUADOBJ lists it (what the test sets that use it mean).
    sec = S_QUADOBJ;
    return 0;
  }
  qcrow = -1;
  for (size_t k = 0; k < qc_row.size(); ++k)
    if (qc_row[k] == r) qcrow = static_cast<int>(k);
  if (qcrow < 0) {
    qcrow = static_cast<int>(qc_row.size());
    qc_row.push_back(r);
    qc.emplace_back();
  }
  return 0;
}

int Reader::data_line(const std::string_view *t, int n) {
  switch (sec) {
    case S_NONE:
    case S_NAME:
    case S_END: return fail("data line outside of a section");
    case S_OBJSENSE: return sense_line(t[0]);
    case S_ROWS: return rows_line(t, n);
    case S_COLUMNS: return columns_line(t, n);
    case S_RHS:
    case S_RANGES: return rhs_ranges_line(t, n);
    case S_BOUNDS: return bounds_line(t, n);
    case S_SOS: return sos_line(t, n);
    case S_QUADOBJ:
    case S_QMATRIX:
    case S_QCMATRIX: return quadratic_line(t, n);
    case S_INDICATORS: return indicators_line(t, n);
    case S_GENCONS: return gencons_line(t, n);
  }
  return 0;
}

int Reader::sense_line(std::string_view word) {
  if (is_max(word)) fm.sense = -1;
  else if (is_min(word)) fm.sense = 1;
  else return fail("invalid objective sense '" + std::string(word) + "'");
  return 0;
}

int Reader::rows_line(const std::string_view *t, int n) {
  if (n != 2 || t[0].size() != 1) return fail("a row needs a type (N, L, G, E) and a name");
  char c = t[0][0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int idx;
  if (c == 'N') {
    idx = obj_named ? -2 : -1;
    if (!obj_named) objname = t[1];
    obj_named = true;
  } else if (c == 'L' || c == 'G' || c == 'E') {
    idx = fm.add_row(t[1], c == 'L' ? '<' : c == 'G' ? '>' : '=');
  } else {
    return fail("unknown row type '" + std::string(t[0]) + "'");
  }
  if (idx == -1) return 0;  // the objective row is known by `objname`
  if ((obj_named && idx != -1 && t[1] == objname) || !rows.insert(t[1], idx))
    return fail("duplicate row name '" + std::string(t[1]) + "'");
  return 0;
}

int Reader::columns_line(const std::string_view *t, int n) {
  if (n >= 3 && t[1] == "'MARKER'") {
    if (t[2] == "'INTORG'") intmark = true;
    else if (t[2] == "'INTEND'") intmark = false;
    else return fail("unknown marker " + std::string(t[2]));
    return 0;
  }
  if (n != 3 && n != 5) return fail("a COLUMNS line needs a column and one or two (row, value) pairs");
  if (lastcol < 0 || t[0] != lastname) {
    lastcol = col_of(t[0]);
    if (lastcol < 0) {
      lastcol = fm.add_var(t[0]);
      cols.insert(t[0], lastcol);
      if (intmark) fm.vtype[lastcol] = 'I';
    }
    lastname = t[0];
  }
  for (int k = 1; k + 1 < n; k += 2) {
    int r;
    if (!row_of(t[k], &r)) return fail("unknown row '" + std::string(t[k]) + "'");
    double v;
    if (int rc = num(t[k + 1], &v)) return rc;
    if (r == -1) fm.obj[lastcol] += v;
    else if (r >= 0 && v != 0.0) fm.trow.push_back(r), fm.tcol.push_back(lastcol), fm.tval.push_back(v);
  }
  return 0;
}

int Reader::rhs_ranges_line(const std::string_view *t, int n) {
  int k = (n % 2 == 1) ? 1 : 0;  // an odd count starts with the set name
  if (n - k < 2 || n - k > 4) return fail("a line needs one or two (row, value) pairs");
  for (; k + 1 < n; k += 2) {
    int r;
    if (!row_of(t[k], &r)) return fail("unknown row '" + std::string(t[k]) + "'");
    double v;
    if (int rc = num(t[k + 1], &v)) return rc;
    if (sec == S_RHS) {
      if (r == -1) fm.objcon = -v;
      else if (r >= 0) fm.rhs[r] = v;
    } else if (r >= 0) {
      // A later ROWS section may have added rows since the first range.
      if (range.size() < fm.csense.size()) range.resize(fm.csense.size(), NAN);
      range[r] = v;
    }
  }
  return 0;
}

// The bound types of a BOUNDS line, a row each: whether a value follows
// the column and what the bound sets of column j (v the value, 0 where
// none was given).
struct BoundType {
  const char *name;
  BoundValue value;
  void (*apply)(FileModel &fm, size_t j, double v, bool given);
};
// A column not yet integer becomes so.
void make_integer(FileModel &fm, size_t j) {
  if (fm.vtype[j] == 'C') fm.vtype[j] = 'I';
}
const BoundType kBoundTypes[] = {
    // A negative upper bound leaves the lower bound at 0 (as the reference
    // solver reads it); our writer states both.
    {"UP", BoundValue::kNeeds, [](FileModel &fm, size_t j, double v, bool) { fm.ub[j] = v; }},
    {"UI", BoundValue::kNeeds, [](FileModel &fm, size_t j, double v, bool) { fm.ub[j] = v, make_integer(fm, j); }},
    {"LO", BoundValue::kNeeds, [](FileModel &fm, size_t j, double v, bool) { fm.lb[j] = v; }},
    {"LI", BoundValue::kNeeds, [](FileModel &fm, size_t j, double v, bool) { fm.lb[j] = v, make_integer(fm, j); }},
    {"FX", BoundValue::kNeeds, [](FileModel &fm, size_t j, double v, bool) { fm.lb[j] = fm.ub[j] = v; }},
    {"FR", BoundValue::kNone, [](FileModel &fm, size_t j, double, bool) { fm.lb[j] = -kInf, fm.ub[j] = kInf; }},
    {"MI", BoundValue::kNone, [](FileModel &fm, size_t j, double, bool) { fm.lb[j] = -kInf; }},
    {"PL", BoundValue::kNone, [](FileModel &fm, size_t j, double, bool) { fm.ub[j] = kInf; }},
    {"BV", BoundValue::kOptional,
     [](FileModel &fm, size_t j, double, bool) { fm.vtype[j] = 'B', fm.lb[j] = 0.0, fm.ub[j] = 1.0; }},
    {"SC", BoundValue::kOptional,
     [](FileModel &fm, size_t j, double v, bool given) {
       fm.vtype[j] = fm.vtype[j] == 'I' ? 'N' : 'S';
       fm.ub[j] = given ? v : kInf;
     }},
    {"SI", BoundValue::kOptional,
     [](FileModel &fm, size_t j, double v, bool given) { fm.vtype[j] = 'N', fm.ub[j] = given ? v : kInf; }},
};

const BoundType *bound_type(std::string_view name) {
  for (const BoundType &b : kBoundTypes)
    if (iequals(name, b.name)) return &b;
  return nullptr;
}

int Reader::bounds_line(const std::string_view *t, int n) {
  const BoundType *type = bound_type(t[0]);
  if (!type) return fail("unknown bound type '" + std::string(t[0]) + "'");
  std::string_view cname, vtok;
  if (!bound_operands(t, n, type->value, cname, vtok)) return fail("malformed bound");
  int j = col_of(cname);
  if (j < 0) return fail("bound on unknown column '" + std::string(cname) + "'");
  if (bounded.size() < fm.lb.size()) bounded.resize(fm.lb.size(), 0);
  bounded[j] = 1;
  double v = 0;
  if (!vtok.empty())
    if (int rc = num(vtok, &v)) return rc;
  type->apply(fm, static_cast<size_t>(j), v, !vtok.empty());
  return 0;
}

// A BOUNDS line's column and value token (empty where none): after the
// type, a bound set's name (optional), the column, and the value where the
// type takes one. Of three tokens with an optional value, the set's name is
// taken as left out where the second names no column and the first does.
// False where the count does not fit the type.
bool Reader::bound_operands(const std::string_view *t, int n, BoundValue value, std::string_view &cname,
                            std::string_view &vtok) {
  const bool needs = value == BoundValue::kNeeds;
  if (n == 4) cname = t[2], vtok = t[3];
  else if (n == 3 && needs) cname = t[1], vtok = t[2];
  else if (n == 3) cname = t[2];
  else if (n == 2 && !needs) cname = t[1];
  else return false;
  if (n == 3 && value == BoundValue::kOptional && col_of(t[2]) < 0 && col_of(t[1]) >= 0) cname = t[1], vtok = t[2];
  return true;
}

int Reader::sos_line(const std::string_view *t, int n) {
  // A set's line is "S1 SOS name ..."; a member line may also start
  // with S1 or S2 when that is a column's name ("s2  0").
  if ((iequals(t[0], "S1") || iequals(t[0], "S2")) && n >= 2 &&
      (iequals(t[1], "SOS") || col_of(t[0]) < 0)) {
    fm.soss.emplace_back();
    sos = &fm.soss.back();
    sos->type = t[0][1] - '0';
    return 0;
  }
  if (!sos) return fail("SOS member before the set's S1/S2 line");
  std::string_view cname = t[0], wtok;
  size_t colon = t[0].rfind(':');
  if (n == 1 && colon != std::string_view::npos) cname = t[0].substr(0, colon), wtok = t[0].substr(colon + 1);
  else if (n == 2) wtok = t[1];
  else if (n == 3) cname = t[1], wtok = t[2];
  else return fail("malformed SOS member");
  int j = col_of(cname);
  if (j < 0) return fail("SOS member of unknown column '" + std::string(cname) + "'");
  double w;
  if (int rc = num(wtok, &w)) return rc;
  sos->ind.push_back(j), sos->wt.push_back(w);
  return 0;
}

int Reader::quadratic_line(const std::string_view *t, int n) {
  if (n != 3) return fail("a quadratic entry needs two columns and a value");
  int i = col_of(t[0]), j = col_of(t[1]);
  if (i < 0 || j < 0) return fail("unknown column in quadratic entry");
  double v;
  if (int rc = num(t[2], &v)) return rc;
  if (sec == S_QCMATRIX) {
    qc[qcrow].push_back({{i, j}, v});
  } else {
    // Objective: 0.5 x'Qx. QUADOBJ lists one triangle, QMATRIX both.
    // An infinite entry stays infinite (and is refused as such).
    double c = (sec == S_QMATRIX || i == j) && is_finite(v) ? 0.5 * v : v;
    fm.qi.push_back(i), fm.qj.push_back(j), fm.qv.push_back(c);
  }
  return 0;
}

int Reader::indicators_line(const std::string_view *t, int n) {
  if (n != 4 || !iequals(t[0], "IF")) return fail("an indicator line reads: IF row column value");
  int r, j = col_of(t[2]);
  if (!row_of(t[1], &r) || r < 0) return fail("indicator on unknown row '" + std::string(t[1]) + "'");
  if (j < 0) return fail("indicator on unknown column '" + std::string(t[2]) + "'");
  double v;
  if (int rc = num(t[3], &v)) return rc;
  if (v != 0.0 && v != 1.0) return fail("indicator value must be 0 or 1");
  ind.push_back({r, {j, static_cast<int>(v)}});
  return 0;
}

// A GENCONS line: a head "KIND name columns" (an INDICATOR head names its
// row), or an entry of the last head's constraint.
int Reader::gencons_line(const std::string_view *t, int n) {
  int kind = -1;
  for (int k = 0; k < kNumGenKinds; ++k)
    if (iequals(t[0], gen_kind(k).name)) kind = k;
  return kind >= 0 ? gencons_head(kind, t, n) : gencons_entry(t, n);
}

int Reader::gencons_head(int kind, const std::string_view *t, int n) {
  if (kind == QLX_GENCONSTR_INDICATOR) {
    int r;
    if (n != 2 || !row_of(t[1], &r) || r < 0) return fail("an INDICATOR line names the indicator's row");
    gc_order.push_back(-1 - static_cast<int>(gc_ind_rows.size()));
    gc_ind_rows.emplace_back(t[1]);
    return 0;
  }
  const bool two = gen_kind(kind).has_a;
  if (n != (two ? 4 : 3))
    return fail(std::string(gen_kind(kind).name) + " line reads: KIND name column" + (two ? " column" : ""));
  GenConstr g;
  g.type = kind;
  g.name = std::string(t[1]);
  g.r = col_of(t[2]);
  if (two) g.a = col_of(t[3]);
  if (g.r < 0 || (two && g.a < 0)) return fail("general constraint on an unknown column");
  if (kind == QLX_GENCONSTR_MAX) g.c = -kInf;
  if (kind == QLX_GENCONSTR_MIN) g.c = kInf;
  gc_order.push_back(static_cast<int>(gc.size()));
  gc.push_back(std::move(g));
  return 0;
}

// V column, N value (two for PWL), O Name=value.
int Reader::gencons_entry(const std::string_view *t, int n) {
  if (gc.empty() || gc_order.back() < 0) return fail("general constraint entry before its KIND line");
  GenConstr &g = gc.back();
  if (iequals(t[0], "V") && n == 2) {
    int j = col_of(t[1]);
    if (j < 0) return fail("general constraint on unknown column '" + std::string(t[1]) + "'");
    g.vars.push_back(j);
    return 0;
  }
  if (iequals(t[0], "N") && (n == 2 || (n == 3 && g.type == QLX_GENCONSTR_PWL))) {
    double a, b = 0.0;
    if (int rc = num(t[1], &a)) return rc;
    if (n == 3) {
      if (int rc = num(t[2], &b)) return rc;
      g.v1.push_back(a), g.v2.push_back(b);
    } else if (g.type == QLX_GENCONSTR_POLY) {
      g.v1.push_back(a);
    } else {
      g.c = a;
    }
    return 0;
  }
  if (iequals(t[0], "O") && n == 2) {
    size_t eq = t[1].find('=');
    double v;
    if (eq == std::string_view::npos || !parse_num(t[1].substr(eq + 1), &v)) return fail("an option reads: O Name=value");
    std::string_view key = t[1].substr(0, eq);
    if (iequals(key, "FuncPieces")) {
      if (!whole_int(v, &g.fp_pieces)) return fail("FuncPieces is a whole number");
    } else if (iequals(key, "FuncPieceError")) g.fp_error = v;
    else if (iequals(key, "FuncPieceLength")) g.fp_length = v;
    else if (iequals(key, "FuncPieceRatio")) g.fp_ratio = v;
    else return fail("unknown option '" + std::string(key) + "'");
    return 0;
  }
  return fail("malformed GENCONS line");
}

// Puts the general constraints in the order GENCONS gives (indicators not
// named there keep their INDICATORS order, at the end).
int Reader::order_gens() {
  if (!has_gencons) return 0;
  std::vector<GenConstr> inds = std::move(fm.gens);
  std::unordered_map<std::string, size_t> by_name;
  for (size_t k = 0; k < inds.size(); ++k) by_name.emplace(inds[k].name, k);
  std::vector<char> placed(inds.size(), 0);
  fm.gens.clear();
  for (int e : gc_order) {
    if (e >= 0) {
      fm.gens.push_back(std::move(gc[e]));
      continue;
    }
    auto it = by_name.find(gc_ind_rows[-1 - e]);
    if (it == by_name.end() || placed[it->second]) return fail("INDICATOR line for a row that is no indicator");
    placed[it->second] = 1;
    fm.gens.push_back(std::move(inds[it->second]));
  }
  for (size_t k = 0; k < inds.size(); ++k)
    if (!placed[k]) fm.gens.push_back(std::move(inds[k]));
  return 0;
}

int Reader::finish() {
  apply_ranges();
  // Integer columns that no bound names are binary, by the old convention.
  bounded.resize(fm.lb.size(), 0);
  for (size_t j = 0; j < fm.vtype.size(); ++j)
    if (fm.vtype[j] == 'I' && !bounded[j]) fm.ub[j] = 1.0;
  if (qc_row.empty() && ind.empty()) return 0;
  return split_special_rows();
}

// RANGES turn a row into lo <= a'x <= hi, by the row's sense and the sign of
// the range.
void Reader::apply_ranges() {
  // Rows of a later ROWS section have no range.
  if (!range.empty()) range.resize(fm.csense.size(), NAN);
  for (size_t i = 0; i < range.size(); ++i) {
    double r = range[i];
    if (std::isnan(r)) continue;
    double lo, hi, b = fm.rhs[i];
    char s = fm.csense[i];
    if (s == '=') {
      if (r == 0) continue;
      lo = r > 0 ? b : b + r, hi = r > 0 ? b + r : b;
    } else if (s == '<') {
      lo = b - std::fabs(r), hi = b;
    } else {
      lo = b, hi = b + std::fabs(r);
    }
    fm.csense[i] = '<', fm.rhs[i] = hi, fm.rlo[i] = lo;
  }
}

// Rows with a QCMATRIX become quadratic constraints, rows named by an
// indicator become indicator constraints; both leave the linear rows.
int Reader::split_special_rows() {
  const int nc = static_cast<int>(fm.csense.size());
  std::vector<int> role(nc, -1);  // -1 linear, else index into qc_row / ind (+nc)
  for (size_t k = 0; k < qc_row.size(); ++k) role[qc_row[k]] = static_cast<int>(k);
  for (size_t k = 0; k < ind.size(); ++k) {
    if (role[ind[k].first] != -1) return fail("row '" + fm.cname[ind[k].first] + "' used twice");
    role[ind[k].first] = nc + static_cast<int>(k);
  }
  std::vector<std::vector<std::pair<int, double>>> lin(qc_row.size() + ind.size());
  std::vector<int> newpos(nc, -1);
  int next = 0;
  for (int i = 0; i < nc; ++i)
    if (role[i] == -1) newpos[i] = next++;
    else if (!std::isnan(fm.rlo[i])) return fail("row '" + fm.cname[i] + "' has a range and cannot be quadratic or an indicator");
  size_t out = 0;
  for (size_t k = 0; k < fm.trow.size(); ++k) {
    int r = fm.trow[k];
    if (role[r] == -1) {
      fm.trow[out] = newpos[r], fm.tcol[out] = fm.tcol[k], fm.tval[out] = fm.tval[k], ++out;
    } else {
      int slot = role[r] < nc ? role[r] : static_cast<int>(qc_row.size()) + role[r] - nc;
      lin[slot].push_back({fm.tcol[k], fm.tval[k]});
    }
  }
  fm.trow.resize(out), fm.tcol.resize(out), fm.tval.resize(out);
  add_qconstrs(lin);
  add_indicators(lin);
  auto keep = [&](auto &v) {
    size_t o = 0;
    for (int i = 0; i < nc; ++i)
      if (newpos[i] >= 0) {
        if (o != static_cast<size_t>(i)) v[o] = std::move(v[i]);
        ++o;
      }
    v.resize(o);
  };
  keep(fm.cname), keep(fm.csense), keep(fm.rhs), keep(fm.rlo);
  return 0;
}

// The rows with a QCMATRIX as quadratic constraints; lin[k] holds the
// linear terms of the k-th of them.
void Reader::add_qconstrs(std::vector<std::vector<std::pair<int, double>>> &lin) {
  for (size_t k = 0; k < qc_row.size(); ++k) {
    int r = qc_row[k];
    FileQConstr q;
    merge_sorted(lin[k]);
    for (auto &e : lin[k]) q.lind.push_back(e.first), q.lval.push_back(e.second);
    // x'Qx with both triangles listed: (i,j) and (j,i) merged, pairs in
    // order of first appearance as the store keeps them, so that a written
    // model reads back term for term.
    const auto &e = qc[k];
    std::vector<int> qi(e.size()), qj(e.size());
    std::vector<double> qv(e.size());
    for (size_t a = 0; a < e.size(); ++a)
      qi[a] = e[a].first.first, qj[a] = e[a].first.second, qv[a] = e[a].second;
    merge_quadratic(static_cast<int>(e.size()), qi.data(), qj.data(), qv.data(), q.qrow, q.qcol,
                    q.qval);
    q.sense = fm.csense[r], q.rhs = fm.rhs[r], q.name = fm.cname[r];
    fm.qcons.push_back(std::move(q));
  }
}

// The rows named by an INDICATORS line as indicator constraints; their
// linear terms follow the quadratic rows' in `lin`.
void Reader::add_indicators(std::vector<std::vector<std::pair<int, double>>> &lin) {
  for (size_t k = 0; k < ind.size(); ++k) {
    int r = ind[k].first;
    GenConstr g;
    g.type = QLX_GENCONSTR_INDICATOR;
    g.name = fm.cname[r];
    g.r = ind[k].second.first, g.binval = ind[k].second.second;
    auto &l = lin[qc_row.size() + k];
    merge_sorted(l);
    for (auto &e : l) g.vars.push_back(e.first), g.v1.push_back(e.second);
    g.sense = fm.csense[r], g.c = fm.rhs[r];
    fm.gens.push_back(std::move(g));
  }
}

}  // namespace

int read_mps(const std::string &data, FileModel &fm, std::string &err) {
  // Free form first. Where that fails, a fixed-form file may have names
  // with blanks: it is read again by its columns from the start, and the
  // first reason stands when that fails too.
  int rc = Reader(data, fm, err, false).run();
  if (rc == 0) return 0;
  FileModel again;
  std::string why;
  if (Reader(data, again, why, true).run() != 0) return rc;
  fm = std::move(again);
  err.clear();
  return 0;
}

}  // namespace qlx::files
