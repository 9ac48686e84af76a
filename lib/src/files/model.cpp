// Shared pieces of the readers and writers: numbers, names, and moving a
// file model into the store.
#include "files/model.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "divozovuz100.h"
#include "files/formats.h"
#include "store/elements_add.h"
#include "store/genconstr_add.h"
#include "store/validate.h"

namespace qlx::files {

// Folds only the ASCII letters A to Z, with no use of the locale. Other bytes must match exactly,
// so an accented letter in UTF-8 differs from its other case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Infinities go out as the finite text 1e+100, which parse_num turns back into infinity.
void put_num(std::string &out, double v) {
  if (is_pos_inf(v)) { out += "1e+100"; return; }
  if (is_neg_inf(v)) { out += "-1e+100"; return; }
  if (v == 0) v = 0.0;  // no "-0"
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // to_chars cannot run out of room and its error code is not looked at.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The sign is taken off by hand because from_chars refuses a leading plus. *v is written only on
// success, so a caller's value survives a refused token.
bool parse_num(std::string_view tok, double *v) {
  if (tok.empty()) return false;
  bool neg = false;
  if (tok[0] == '+' || tok[0] == '-') {
    neg = tok[0] == '-';
    tok.remove_prefix(1);
  }
  if (tok.empty()) return false;
  char c = tok[0];
  if (c == 'i' || c == 'I') {
    if (!iequals(tok, "inf") && !iequals(tok, "infinity")) return false;
    *v = neg ? -kInf : kInf;
    return true;
  }
  // from_chars would itself take a minus sign or the word nan, so without this test "+-5" and
  // "nan" would get through to it.
  if (!((c >= '0' && c <= '9') || c == '.')) return false;
  double x;
  auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is infinite; underflow is zero.
    bool big = false;
    for (char ch : tok)
      if (ch == 'e' || ch == 'E') big = tok.substr(tok.find(ch) + 1).find('-') == std::string_view::npos;
    // from_chars leaves x unset on a range error, so it must be assigned here. 1e999 has no minus
    // after its e and becomes kInf; 1e-999 has one and becomes 0.
    x = big ? kInf : 0.0;
  } else if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) {
    return false;
  }
  if (std::isnan(x)) return false;
  // x carries no sign yet, so testing the positive side is enough; the sign goes on afterwards.
  if (is_pos_inf(x)) x = kInf;
  *v = neg ? -x : x;
  return true;
}

// The first element to claim a name keeps it; a later duplicate, an empty name or one that does
// not fit gets prefix and k, with underscores added until it is free. With prefix "C" and k = 4, a
// second "x" becomes "C4", or "C4_" if "C4" is taken. Names stay unique only among calls that
// share the same `taken`.
std::string name_for(const std::string &own, bool fits, const char *prefix, size_t k,
                     std::unordered_set<std::string> &taken, Renamed *renamed, const char *what) {
  // The insert comes last in the condition so that a name that does not fit is not reserved.
  if (!own.empty() && fits && taken.insert(own).second) return own;
  std::string alt = prefix + std::to_string(k);
  while (!taken.insert(alt).second) alt += '_';
  if (renamed && !own.empty()) renamed->note(what, own, alt);
  return alt;
}

const char *var_name(const Store &s, int j) { return s.var_name(j); }
const char *row_name(const Store &s, int i) { return s.constr_name(i); }
const char *qc_name(const Store &s, int k) { return s.qcons()[k].name.c_str(); }
const char *gen_name(const Store &s, int k) { return s.gens()[k].name.c_str(); }

namespace {

int check_names(const std::vector<std::string> &names, const char *what, std::string &err) {
  for (const std::string &n : names)
    if (n.size() > static_cast<size_t>(kMaxNameLen) || !valid_utf8(n.data(), n.size())) {
      // Quotes at most 40 bytes of the name. A name that is both too long and malformed is
      // reported as too long.
      err = std::string(what) + " name '" + n.substr(0, 40) +
            (n.size() > static_cast<size_t>(kMaxNameLen) ? "...' is longer than 255 bytes"
                                                         : "' is not valid UTF-8");
      return QLX_ERROR_FILE_READ;
    }
  return 0;
}

bool finite_coef(double v) { return is_finite(v); }

}  // namespace

namespace {

// "C<k>" for the variable at position k (and "R<k>", "QC<k>", "GC<k>") is how
// the writers name an element without a name: it reads back as no name.
bool generated(const std::string &name, const char *prefix, size_t k) {
  size_t n = std::strlen(prefix);
  if (name.size() <= n || name.compare(0, n, prefix) != 0) return false;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, k);
  // The whole rest of the name must be the digits of k, counted from 0: at position 7 "C7"
  // matches, while "C07", "C7_" and "C8" are kept as real names.
  return name.compare(n, std::string::npos, buf, static_cast<size_t>(r.ptr - buf)) == 0;
}

// `get` must return a reference into the file model, since the name is cleared in place.
template <class Get>
void drop_generated(size_t n, const char *prefix, Get get) {
  for (size_t k = 0; k < n; ++k) {
    std::string &nm = get(k);
    if (generated(nm, prefix, k)) nm.clear();
  }
}

// One general constraint from a file, added with the checks of the C
// interface. The function-piece options go through the same text form a
// caller gives, so that a file's values meet the same ranges.
int add_gen(Model *m, const GenConstr &g) {
  std::string opt;
  // Only options that differ from a default GenConstr are written out; with none, the additions
  // receive a null option text.
  const GenConstr d;
  if (g.fp_pieces != d.fp_pieces) opt += " FuncPieces=" + std::to_string(g.fp_pieces);
  // The comma keeps both appends under the one condition. put_num is used because std::to_string
  // keeps six decimals and would turn 1e-9 into 0.000000.
  if (g.fp_error != d.fp_error) opt += " FuncPieceError=", put_num(opt, g.fp_error);
  if (g.fp_length != d.fp_length) opt += " FuncPieceLength=", put_num(opt, g.fp_length);
  if (g.fp_ratio != d.fp_ratio) opt += " FuncPieceRatio=", put_num(opt, g.fp_ratio);
  const char *o = opt.empty() ? nullptr : opt.c_str();
  const char *nm = g.name.c_str();
  const int n = static_cast<int>(g.vars.size());
  switch (g.type) {
    case QLX_GENCONSTR_MAX:
    // g.c is the constant operand. The MPS reader starts it at -kInf for MAX and kInf for MIN, so
    // a constant the file leaves out does not affect the result.
    case QLX_GENCONSTR_MIN: return add_genconstr_maxmin(m, g.type, nm, g.r, n, g.vars.data(), g.c);
    case QLX_GENCONSTR_ABS: return add_genconstr_abs(m, nm, g.r, g.a);
    case QLX_GENCONSTR_AND:
    case QLX_GENCONSTR_OR: return add_genconstr_andor(m, g.type, nm, g.r, n, g.vars.data());
    case QLX_GENCONSTR_NORM: return add_genconstr_norm(m, nm, g.r, n, g.vars.data(), g.c);
    case QLX_GENCONSTR_INDICATOR:
      // For an indicator g.r is the binary variable and g.binval the value that activates the row;
      // v1 holds the coefficients and c the right-hand side.
      return add_genconstr_indicator(m, nm, g.r, g.binval, n, g.vars.data(), g.v1.data(), g.sense, g.c);
    case QLX_GENCONSTR_PWL:
      return add_genconstr_pwl(m, nm, g.r, g.a, static_cast<int>(g.v1.size()), g.v1.data(), g.v2.data());
    case QLX_GENCONSTR_POLY:
      return add_genconstr_poly(m, nm, g.r, g.a, static_cast<int>(g.v1.size()), g.v1.data(), o);
    case QLX_GENCONSTR_EXPA:
    case QLX_GENCONSTR_LOGA:
    case QLX_GENCONSTR_POW: return add_genconstr_func(m, g.type, nm, g.r, g.a, g.c, o);
    default: return add_genconstr_func(m, g.type, nm, g.r, g.a, 0.0, o);  // EXP, LOG, SIN, ...
  }
}

// Quadratic, SOS and general constraints, further objectives and
// piecewise-linear objective terms, added through the store's checked
// additions (the checks of the C interface).
int add_others(FileModel &fm, Model *m, std::string &err) {
  // Reads m->err, so it must be called straight after the addition that failed. Elements added
  // before the failure are not taken out again here.
  auto failed = [&](const char *what, const std::string &name) {
    err = std::string(what) + (name.empty() ? "" : " '" + name + "'") + ": " + m->err;
    return QLX_ERROR_FILE_READ;
  };
  for (FileQConstr &q : fm.qcons)
    if (add_qconstr_checked(m, static_cast<int>(q.lind.size()), q.lind.data(), q.lval.data(),
                            static_cast<int>(q.qval.size()), q.qrow.data(), q.qcol.data(), q.qval.data(),
                            q.sense, q.rhs, q.name.c_str()))
      return failed("Quadratic constraint", q.name);
  for (Sos &o : fm.soss) {
    // Each set is passed in a call of its own, so the array of set starts is this single 0.
    int beg = 0;
    if (add_sos_checked(m, 1, static_cast<int>(o.ind.size()), &o.type, &beg, o.ind.data(), o.wt.data()))
      return failed("SOS constraint", "");
  }
  for (GenConstr &g : fm.gens)
    if (add_gen(m, g)) return failed("General constraint", g.name);
  // fm.objs begins with objective 1, as objective 0 lives in fm.obj and fm.meta0; hence k + 1
  // below.
  for (size_t k = 0; k < fm.objs.size(); ++k) {
    ObjMeta &o = fm.objs[k];
    std::vector<int> ind;
    std::vector<double> val;
    for (auto &t : o.terms) ind.push_back(t.first), val.push_back(t.second);
    if (set_objective_n_checked(m, static_cast<int>(k + 1), o.prio, o.weight, o.abstol, o.reltol,
                                o.name.c_str(), o.con, static_cast<int>(ind.size()), ind.data(), val.data()))
      return failed("Objective", o.name);
  }
  for (auto &p : fm.pwl)
    if (set_pwl_obj_checked(m, p.first, static_cast<int>(p.second.x.size()), p.second.x.data(),
                            p.second.y.data()))
      return failed("Piecewise-linear objective of variable",
                    fm.vname.size() > static_cast<size_t>(p.first) ? fm.vname[p.first] : "");
  return 0;
}

}  // namespace

// Names and coefficients are checked before the first write to the store, so a refusal there
// leaves the store as it was. The file model is used up on the way: its triplets are released, so
// it cannot be installed a second time.
int install(FileModel &fm, Model *m, std::string &err) {
  Store &s = m->s;
  // Must come before add_var and add_row take the names, or placeholders would be stored as real
  // ones.
  drop_generated(fm.vname.size(), "C", [&](size_t k) -> std::string & { return fm.vname[k]; });
  drop_generated(fm.cname.size(), "R", [&](size_t k) -> std::string & { return fm.cname[k]; });
  drop_generated(fm.qcons.size(), "QC", [&](size_t k) -> std::string & { return fm.qcons[k].name; });
  drop_generated(fm.gens.size(), "GC", [&](size_t k) -> std::string & { return fm.gens[k].name; });
  const size_t nv = fm.lb.size(), nc = fm.csense.size();
  if (int rc = check_names(fm.vname, "Variable", err)) return rc;
  if (int rc = check_names(fm.cname, "Constraint", err)) return rc;
  {
    std::vector<std::string> other;
    for (auto &q : fm.qcons) other.push_back(q.name);
    for (auto &g : fm.gens) other.push_back(g.name);
    other.push_back(fm.meta0.name);
    for (auto &o : fm.objs) other.push_back(o.name);
    if (int rc = check_names(other, "Element", err)) return rc;
  }
  // parse_num accepts "inf" and huge values because bounds may be infinite, so coefficients have
  // to be refused here.
  for (double v : fm.tval)
    if (!finite_coef(v)) { err = "Infinite matrix coefficient"; return QLX_ERROR_FILE_READ; }
  for (double v : fm.obj)
    if (!finite_coef(v)) { err = "Infinite objective coefficient"; return QLX_ERROR_FILE_READ; }
  for (double v : fm.qv)
    if (!finite_coef(v)) { err = "Infinite quadratic objective coefficient"; return QLX_ERROR_FILE_READ; }
  if (!finite_coef(fm.objcon)) { err = "Infinite objective constant"; return QLX_ERROR_FILE_READ; }

  s.set_model_name(fm.name);
  s.set_modelsense(fm.sense);
  s.set_objcon(fm.objcon);
  s.reserve_vars(nv);
  for (size_t j = 0; j < nv; ++j) s.add_var(fm.lb[j], fm.ub[j], fm.obj[j], fm.vtype[j], fm.vname[j]);

  // Rows: the triplets bucketed by row; each row's append sorts and merges.
  std::vector<int64_t> start(nc + 1, 0);
  // Counts go one place up so that the running sum turns them into row starts. For trow = {1, 0,
  // 1} and two rows, start is {0, 1, 2} and then {0, 1, 3}: row 1 owns entries 1 and 2.
  for (int r : fm.trow) ++start[r + 1];
  for (size_t i = 0; i < nc; ++i) start[i + 1] += start[i];
  std::vector<int> ind(fm.trow.size());
  std::vector<double> val(fm.trow.size());
  {
    // A moving copy of the starts, because `start` itself is needed again below. Entries of one
    // row keep their file order.
    std::vector<int64_t> at(start.begin(), start.end() - 1);
    for (size_t k = 0; k < fm.trow.size(); ++k) {
      int64_t e = at[fm.trow[k]]++;
      ind[e] = fm.tcol[k], val[e] = fm.tval[k];
    }
  }
  // Swapping with an empty vector gives the memory back, which clear() would not, before the store
  // reserves room for the same entries.
  std::vector<int>().swap(fm.trow), std::vector<int>().swap(fm.tcol);
  std::vector<double>().swap(fm.tval);
  s.reserve_rows(nc, ind.size());
  for (size_t i = 0; i < nc; ++i) {
    const int len = static_cast<int>(start[i + 1] - start[i]);
    const int *ri = ind.data() + start[i];
    const double *rv = val.data() + start[i];
    const char *nm = fm.cname[i].c_str();
    // NaN marks a row without a lower side; it compares unequal even to itself, so only isnan can
    // find it.
    if (std::isnan(fm.rlo[i])) {
      s.add_row(len, ri, rv, fm.csense[i], fm.rhs[i], nm);
    } else if (fm.ranges_as_rows) {
      s.set_range_lower(s.add_row(len, ri, rv, '<', fm.rhs[i], nm), fm.rlo[i]);
    } else {
      // What QLXaddrangeconstr makes of the same row: under UpdateMode 1
      // and with both sides finite, terms - r = 0 with a range variable r
      // in [lower, upper] that the update appends.
      if (Store::range_paired(fm.rlo[i], fm.rhs[i])) snapshot_update_mode(m);
      // rhs is the upper side here: an E row with right-hand side 10 and range -3 comes from
      // apply_ranges as rlo 7 and rhs 10.
      s.add_range_row(len, ri, rv, fm.rlo[i], fm.rhs[i], nm);
    }
  }

  s.set_quadratic_objective(static_cast<int>(fm.qv.size()), fm.qi.data(), fm.qj.data(), fm.qv.data());
  s.set_obj_settings(0, fm.meta0);
  // The other elements go in through the store's checked additions, which
  // check them exactly as the C interface does for any caller.
  if (int rc = add_others(fm, m, err)) return rc;
  // Comes last so that one update commits the variables, rows and other elements together.
  return m->update();
}

}  // namespace qlx::files
