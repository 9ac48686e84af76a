// LP reader: the text is cut into tokens (numbers, names, operators) per
// section; sections are recognised as whole lines. Statements may span lines.
// Variables are numbered in order of first appearance.
//
// Tokens are made a line at a time as the parser reaches them, and those it
// has passed are dropped, so the reader holds a window of tokens, not one
// per word of the file (which took several times the file's size).
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "divozovuz100.h"
#include "files/formats.h"

namespace qlx::files {
namespace {

enum TokT { T_NUM, T_NAME, T_OP, T_SEC, T_EOF };
enum SecT { SEC_OBJMIN, SEC_OBJMAX, SEC_MULTIMIN, SEC_MULTIMAX, SEC_PWLOBJ, SEC_ST, SEC_BOUNDS, SEC_BIN, SEC_GEN, SEC_SEMI, SEC_SOS,
            SEC_GENCON, SEC_END };

struct Tok {
  TokT t;
  std::string_view s;  // name or operator ("<=", ">=", "=", "->", "+", ...)
  double v = 0;        // number; section id for T_SEC
  int line = 0;
};

// Character classes by table (the tokenizer asks about every character of
// every name): operators (and NUL, which strchr finds too), and the
// characters that end a word: operators and blanks.
struct CharClass {
  bool op[256] = {}, stop[256] = {};
  constexpr CharClass() {
    for (const char *p = "+-*^/:[](),<>=;"; *p; ++p) op[static_cast<unsigned char>(*p)] = true;
    op[0] = true;
    for (int c = 0; c < 256; ++c) stop[c] = op[c] || is_space(static_cast<char>(c));
  }
};
constexpr CharClass kClass;
bool op_char(char c) { return kClass.op[static_cast<unsigned char>(c)]; }
bool ends_word(char c) { return kClass.stop[static_cast<unsigned char>(c)]; }

int section_of(std::string_view l) {
  static const struct { const char *w; int s; } table[] = {
      {"minimize", SEC_OBJMIN}, {"minimise", SEC_OBJMIN}, {"minimum", SEC_OBJMIN},
      {"min", SEC_OBJMIN}, {"maximize", SEC_OBJMAX}, {"maximise", SEC_OBJMAX},
      {"maximum", SEC_OBJMAX}, {"max", SEC_OBJMAX}, {"subject to", SEC_ST},
      {"such that", SEC_ST}, {"st", SEC_ST}, {"s.t.", SEC_ST}, {"bounds", SEC_BOUNDS},
      {"bound", SEC_BOUNDS}, {"binaries", SEC_BIN}, {"binary", SEC_BIN}, {"bin", SEC_BIN},
      {"generals", SEC_GEN}, {"general", SEC_GEN}, {"gen", SEC_GEN}, {"integers", SEC_GEN},
      {"semi-continuous", SEC_SEMI}, {"semis", SEC_SEMI}, {"semi", SEC_SEMI},
      {"minimize multi-objectives", SEC_MULTIMIN}, {"maximize multi-objectives", SEC_MULTIMAX},
      {"pwlobj", SEC_PWLOBJ}, {"sos", SEC_SOS}, {"general constraints", SEC_GENCON}, {"end", SEC_END}};
  for (auto &t : table)
    if (iequals(l, t.w)) return t.s;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the "[...]" group that opens at line[k]: balanced brackets with
// no blank in between; npos when there is no such group.
size_t group_end(std::string_view line, size_t k) {
  int depth = 0;
  for (; k < line.size() && !is_space(line[k]); ++k) {
    if (line[k] == '[') ++depth;
    else if (line[k] == ']' && --depth == 0) return k + 1;
  }
  return std::string_view::npos;
}

// The end of the word (number or name) that starts at line[k], which is no
// blank and no operator character. A number is digits and dots with an
// optional exponent, ended by a blank, an operator character or the end of
// the line; anything else is a name. A name runs up to a blank or an
// operator character, but a "[...]" group inside it belongs to it
// ("x[1,2]", "y[a-b][3]"): the names that addVars and addConstrs make. A
// '[' that opens no group ends the name, as before "[ x ^ 2 ]". Kept
// inline in the tokenizer, which calls it for every token.
[[gnu::always_inline]] inline size_t word_end(std::string_view line, size_t k, bool *numeric) {
  const size_t b = line.size();
  *numeric = false;
  if (is_digit(line[k]) || (line[k] == '.' && k + 1 < b && is_digit(line[k + 1]))) {
    while (k < b && (is_digit(line[k]) || line[k] == '.')) ++k;
    if (k < b && (line[k] == 'e' || line[k] == 'E')) {
      size_t q = k + 1;
      if (q < b && (line[q] == '+' || line[q] == '-')) ++q;
      if (q < b && is_digit(line[q])) {
        k = q;
        while (k < b && is_digit(line[k])) ++k;
      }
    }
    if (k >= b || ends_word(line[k])) {
      *numeric = true;
      return k;
    }
  }
  for (;;) {
    while (k < b && !ends_word(line[k])) ++k;
    size_t e = k < b && line[k] == '[' ? group_end(line, k) : std::string_view::npos;
    if (e == std::string_view::npos) return k;
    k = e;
  }
}

}  // namespace

bool lp_keyword(std::string_view word) { return section_of(word) >= 0; }

bool lp_one_word(std::string_view s, bool number_ok) {
  if (s.empty() || is_space(s[0]) || op_char(s[0])) return false;
  bool numeric = false;
  if (word_end(s, 0, &numeric) != s.size()) return false;
  double v;
  return numeric ? number_ok && parse_num(s, &v) : true;
}

namespace {

struct Parser {
  FileModel &fm;
  std::string &err;
  // The token window: tk[0] is token number `base` of the file; p is the
  // parser's position, in token numbers. Tokens well behind p are dropped
  // when the next line is cut (the parser looks back at most a few tokens).
  std::vector<Tok> tk;
  size_t base = 0;
  size_t p = 0;
  Lines in;
  bool lines_done = false;
  std::string tok_err;  // a word the tokenizer refused, once it has met one
  NameIndex vars;
  std::vector<char> bounded;  // explicit bounds given

  static constexpr size_t kKeep = 64;     // tokens kept behind p
  static constexpr size_t kSlack = 4096;  // dropped once this many are behind

  Parser(FileModel &f, std::string &e, const std::string &data) : fm(f), err(e), in(data) {}

  int fail(const std::string &what) {
    int line = p >= base && p - base < tk.size() ? tk[p - base].line : (tk.empty() ? 0 : tk.back().line);
    err = "line " + std::to_string(line) + ": " + what;
    return QLX_ERROR_FILE_READ;
  }
  bool tokenize_line(std::string_view line, int lineno);
  bool fill();
  // Token number k; the end token past the last one (or past a word the
  // tokenizer refused). References stay valid until the next call.
  const Tok &at(size_t k) {
    static const Tok eof{T_EOF, {}, 0, 0};
    while (k >= base + tk.size() && fill()) {
    }
    return k >= base && k - base < tk.size() ? tk[k - base] : eof;
  }
  bool is_op(size_t k, const char *o) { return at(k).t == T_OP && at(k).s == o; }
  bool is_sense(size_t k) {
    const Tok &t = at(k);
    return t.t == T_OP && (t.s == "<=" || t.s == ">=" || t.s == "=");
  }
  bool is_inf(size_t k) {
    const Tok &t = at(k);
    return t.t == T_NAME && (iequals(t.s, "inf") || iequals(t.s, "infinity"));
  }
  // A label "name:" (a name or a number) at k.
  bool is_label(size_t k) { return (at(k).t == T_NAME || at(k).t == T_NUM) && is_op(k + 1, ":"); }
  bool stmt_end(size_t k) {
    TokT t = at(k).t;
    return t == T_SEC || t == T_EOF;
  }
  int var(std::string_view name) {
    int j = vars.find(name);
    if (j >= 0) return j;
    j = fm.add_var(name);
    bounded.push_back(0);
    vars.insert(name, j);
    return j;
  }
  // [+|-] number-or-inf at p; advances and returns true when present.
  bool signed_num(double *v) {
    size_t k = p;
    double sg = 1;
    if (is_op(k, "+") || is_op(k, "-")) sg = is_op(k, "-") ? -1 : 1, ++k;
    if (at(k).t == T_NUM) *v = sg * at(k).v;
    else if (is_inf(k)) *v = sg * kInf;
    else return false;
    p = k + 1;
    return true;
  }
  // The right-hand side of a row. A second sense after it ("x <= 3 <= 2")
  // would start a row of its own: refused.
  int rhs(double *r) {
    if (!signed_num(r)) return fail("expected a right-hand side");
    if (is_sense(p))
      return fail("a second '" + std::string(at(p).s) +
                  "' after the right-hand side (a range reads: lower <= expression <= upper)");
    return 0;
  }
  struct Expr {
    std::vector<std::pair<int, double>> lin;
    std::vector<int> qi, qj;
    std::vector<double> qv;
    double con = 0;
    // A group "[ ] / d" with no terms: written for a quadratic constraint
    // that has no terms at all in a model without variables (a bare "[ ]"
    // is an empty linear row).
    bool empty_quad = false;
  };
  int expr(Expr &e, bool until_sense, bool until_label = false);
  int multi(int sense);
  int pwlobj();
  int objective(int sense);
  int constraints();
  int bounds();
  int types(int sec);
  int sos();
  int gencons();
  // A general constraint's steps (gencons): its head, its arguments, their
  // check against the type, the function options.
  struct GenArguments {
    std::vector<int> args;
    std::vector<double> params;
    double cst = 0.0;
  };
  int gen_head(GenConstr &g, int &lhs);
  int gen_arguments(int type, GenArguments &got);
  int gen_operands(GenConstr &g, int lhs, GenArguments &got);
  int gen_options(GenConstr &g);
  bool at_indicator();
  int indicator(std::string_view name);
  int row_start(std::string_view &name, bool &indicator_read);
  int run();
  int statements();
};

// Cuts the next line that holds tokens into the window; false at the end
// of the file, or when a word is refused (its error kept in tok_err).
bool Parser::fill() {
  if (lines_done) return false;
  if (p > base + kSlack) {
    size_t drop = std::min(p - kKeep - base, tk.size());
    tk.erase(tk.begin(), tk.begin() + static_cast<std::ptrdiff_t>(drop));
    base += drop;
  }
  std::string_view line;
  while (in.next(line)) {
    size_t before = tk.size();
    if (!tokenize_line(line, in.lineno)) {
      lines_done = true;
      return false;
    }
    if (tk.size() > before) return true;
  }
  lines_done = true;
  return false;
}

bool Parser::tokenize_line(std::string_view line, int lineno) {
  size_t bs = line.find('\\');
  if (bs != std::string_view::npos) line = line.substr(0, bs);
  size_t a = 0, b = line.size();
  while (a < b && is_space(line[a])) ++a;
  while (b > a && is_space(line[b - 1])) --b;
  if (a == b) return true;
  std::string_view trimmed = line.substr(a, b - a);
  int sec = section_of(trimmed);
  if (sec < 0 && trimmed.size() > 7) {
    // "subject  to" with more blanks, "General  Constraints".
    std::string squeezed;
    for (char c : trimmed)
      if (!is_space(c) || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += is_space(c) ? ' ' : c;
    sec = section_of(squeezed);
  }
  if (sec >= 0) {
    tk.push_back({T_SEC, trimmed, static_cast<double>(sec), lineno});
    return true;
  }
  size_t k = a;
  while (k < b) {
    char c = line[k];
    if (is_space(c)) { ++k; continue; }
    size_t s = k;
    if (op_char(c)) {
      char d = k + 1 < b ? line[k + 1] : 0;
      std::string_view op;
      if ((c == '<' && d == '=') || (c == '=' && d == '<')) op = "<=", k += 2;
      else if ((c == '>' && d == '=') || (c == '=' && d == '>')) op = ">=", k += 2;
      else if (c == '-' && d == '>') op = "->", k += 2;
      else if (c == '<') op = "<=", ++k;
      else if (c == '>') op = ">=", ++k;
      else op = line.substr(k, 1), ++k;
      tk.push_back({T_OP, op, 0, lineno});
      continue;
    }
    bool numeric;
    k = word_end(line.substr(0, b), k, &numeric);
    std::string_view word = line.substr(s, k - s);
    if (numeric) {
      double v;
      if (!parse_num(word, &v)) {
        tok_err = "line " + std::to_string(lineno) + ": invalid number '" + std::string(word) + "'";
        return false;
      }
      tk.push_back({T_NUM, word, v, lineno});
    } else {
      tk.push_back({T_NAME, word, 0, lineno});
    }
  }
  return true;
}

int Parser::expr(Expr &e, bool until_sense, bool until_label) {
  bool any = false;
  while (!stmt_end(p)) {
    if (until_sense && (is_sense(p) || is_op(p, "->"))) break;
    if (until_label && is_label(p)) break;
    double sg = 1;
    bool had_sign = false;
    while (is_op(p, "+") || is_op(p, "-")) sg *= is_op(p, "-") ? -1 : 1, ++p, had_sign = true;
    if (any && !had_sign) return fail("expected '+' or '-' between terms");
    if (is_op(p, "[")) {
      ++p;
      size_t first = e.qv.size();
      bool qany = false;
      while (!is_op(p, "]")) {
        if (stmt_end(p)) return fail("missing ']'");
        double qs = 1;
        bool qsign = false;
        while (is_op(p, "+") || is_op(p, "-")) qs *= is_op(p, "-") ? -1 : 1, ++p, qsign = true;
        if (qany && !qsign) return fail("expected '+' or '-' between quadratic terms");
        double c = 1;
        if (at(p).t == T_NUM) c = at(p).v, ++p;
        if (at(p).t != T_NAME) return fail("expected a variable in a quadratic term");
        int i = var(at(p).s), j;
        ++p;
        if (is_op(p, "^")) {
          if (at(p + 1).t != T_NUM || at(p + 1).v != 2) return fail("only '^ 2' is allowed");
          p += 2;
          j = i;
        } else if (is_op(p, "*")) {
          if (at(p + 1).t != T_NAME) return fail("expected a variable after '*'");
          j = var(at(p + 1).s);
          p += 2;
        } else {
          return fail("a term inside '[ ]' must be quadratic");
        }
        e.qi.push_back(i), e.qj.push_back(j), e.qv.push_back(sg * qs * c);
        qany = true;
      }
      ++p;
      if (is_op(p, "/")) {
        if (at(p + 1).t != T_NUM || at(p + 1).v == 0) return fail("expected a nonzero number after '/'");
        double d = at(p + 1).v;
        // An infinite coefficient stays infinite (and is refused as such):
        // halving the infinity value would make it a finite number.
        for (size_t k = first; k < e.qv.size(); ++k)
          if (is_finite(e.qv[k])) e.qv[k] /= d;
        if (!qany) e.empty_quad = true;
        p += 2;
      }
      any = true;
      continue;
    }
    double c = 1;
    bool num = false;
    if (at(p).t == T_NUM) c = at(p).v, ++p, num = true;
    // A name before ':' is the label of what follows, never a variable.
    if (at(p).t == T_NAME && !is_inf(p) && !is_op(p + 1, ":")) {
      int i = var(at(p).s);
      ++p;
      if (is_op(p, "^") || is_op(p, "*")) {
        int j = i;
        if (is_op(p, "^")) {
          if (at(p + 1).t != T_NUM || at(p + 1).v != 2) return fail("only '^ 2' is allowed");
        } else {
          if (at(p + 1).t != T_NAME) return fail("expected a variable after '*'");
          j = var(at(p + 1).s);
        }
        p += 2;
        e.qi.push_back(i), e.qj.push_back(j), e.qv.push_back(sg * c);
      } else {
        e.lin.push_back({i, sg * c});
      }
    } else if (num) {
      e.con += sg * c;
    } else {
      return fail("unexpected '" + std::string(at(p).s) + "'");
    }
    any = true;
  }
  return 0;
}

int Parser::objective(int sense) {
  fm.sense = sense;
  // The label names the objective; "obj" is the writers' label for none.
  if (is_label(p)) {
    if (at(p).s != "obj") fm.meta0.name = std::string(at(p).s);
    p += 2;
  }
  Expr e;
  if (int rc = expr(e, false)) return rc;
  for (auto &t : e.lin) fm.obj[t.first] += t.second;
  fm.qi = std::move(e.qi), fm.qj = std::move(e.qj), fm.qv = std::move(e.qv);
  fm.objcon = e.con;
  return 0;
}

// Several objectives, each "label: Priority=.. Weight=.. AbsTol=.. RelTol=.."
// followed by its expression; only the first may be quadratic. A label
// "OBJ<k>" at position k stands for an objective without a name.
int Parser::multi(int sense) {
  fm.sense = sense;
  int k = 0;
  while (!stmt_end(p)) {
    if (!is_label(p)) return fail("expected an objective label");
    ObjMeta o;
    std::string_view label = at(p).s;
    if (label != "OBJ" + std::to_string(k)) o.name = std::string(label);
    p += 2;
    while (at(p).t == T_NAME && is_op(p + 1, "=")) {
      std::string_view key = at(p).s;
      p += 2;
      double v;
      if (!signed_num(&v)) return fail("expected a number after '='");
      if (iequals(key, "Priority")) {
        if (!whole_int(v, &o.prio)) return --p, fail("a priority is a whole number");
      } else if (iequals(key, "Weight") && is_finite(v)) o.weight = v;
      else if (iequals(key, "AbsTol") && v >= 0 && !is_pos_inf(v)) o.abstol = v;
      else if (iequals(key, "RelTol") && v >= 0 && !is_pos_inf(v)) o.reltol = v;
      else return fail("invalid objective option '" + std::string(key) + "'");
    }
    Expr e;
    if (int rc = expr(e, false, true)) return rc;
    if (k == 0) {
      for (auto &t : e.lin) fm.obj[t.first] += t.second;
      fm.qi = std::move(e.qi), fm.qj = std::move(e.qj), fm.qv = std::move(e.qv);
      fm.objcon = e.con;
      fm.meta0 = std::move(o);
    } else {
      if (!e.qv.empty()) return fail("only the first objective may be quadratic");
      merge_sorted(e.lin);
      o.terms = std::move(e.lin);
      o.con = e.con;
      fm.objs.push_back(std::move(o));
    }
    ++k;
  }
  if (k == 0) return fail("no objective");
  return 0;
}

// Piecewise-linear objective terms: "x: ( x1 , y1 ) ( x2 , y2 ) ...".
int Parser::pwlobj() {
  while (!stmt_end(p)) {
    if (at(p).t != T_NAME || !is_op(p + 1, ":")) return fail("expected 'variable:'");
    int j = var(at(p).s);
    p += 2;
    PwlObj pw;
    while (is_op(p, "(")) {
      ++p;
      double x, y;
      if (!signed_num(&x) || !is_op(p, ",")) return fail("a point reads ( x , y )");
      ++p;
      if (!signed_num(&y) || !is_op(p, ")")) return fail("a point reads ( x , y )");
      ++p;
      if (!is_finite(x) || !is_finite(y)) return fail("points must be finite");
      size_t n = pw.x.size();
      if (n > 0 && x < pw.x[n - 1]) return fail("x values must be nondecreasing");
      if (n > 1 && x == pw.x[n - 1] && x == pw.x[n - 2]) return fail("at most two equal consecutive x values");
      pw.x.push_back(x), pw.y.push_back(y);
    }
    if (pw.x.empty()) return fail("expected points");
    for (auto &q : fm.pwl)
      if (q.first == j) return fail("a second piecewise-linear objective for one variable");
    fm.pwl.push_back({j, std::move(pw)});
  }
  return 0;
}

// Indicator: b = 0|1 -> linear row.
bool Parser::at_indicator() {
  return at(p).t == T_NAME && is_op(p + 1, "=") && at(p + 2).t == T_NUM && is_op(p + 3, "->");
}

int Parser::indicator(std::string_view name) {
  int b = var(at(p).s);
  double v = at(p + 2).v;
  if (v != 0 && v != 1) return fail("an indicator value must be 0 or 1");
  p += 4;
  Expr e;
  if (int rc = expr(e, true)) return rc;
  if (!e.qv.empty()) return fail("an indicator's row must be linear");
  if (!is_sense(p)) return fail("expected '<=', '>=' or '='");
  char s = at(p).s[0];
  ++p;
  double r;
  if (int rc = rhs(&r)) return rc;
  GenConstr g;
  g.type = QLX_GENCONSTR_INDICATOR;
  g.name = std::string(name);
  g.r = b, g.binval = static_cast<int>(v);
  merge_sorted(e.lin);
  for (auto &t : e.lin) g.vars.push_back(t.first), g.v1.push_back(t.second);
  g.sense = s, g.c = r - e.con;
  fm.gens.push_back(std::move(g));
  return 0;
}

// The start of a row of the constraint and general-constraint sections: its
// optional label into `name`; an indicator row is then read whole
// (`indicator_read`), with its result returned.
int Parser::row_start(std::string_view &name, bool &indicator_read) {
  if (is_label(p)) name = at(p).s, p += 2;
  if (!at_indicator()) return 0;
  indicator_read = true;
  return indicator(name);
}

int Parser::constraints() {
  while (!stmt_end(p)) {
    std::string_view name;
    bool indicator_read = false;
    if (int rc = row_start(name, indicator_read)) return rc;
    if (indicator_read) continue;
    double lo = NAN;
    size_t save = p;
    if (signed_num(&lo)) {
      if (is_op(p, "<=")) ++p;
      else lo = NAN, p = save;  // a constant term of the expression
    }
    Expr e;
    if (int rc = expr(e, true)) return rc;
    if (!is_sense(p)) return fail("expected '<=', '>=' or '='");
    char s = at(p).s[0];
    ++p;
    double r;
    if (int rc = rhs(&r)) return rc;
    r -= e.con;
    if (!std::isnan(lo)) {
      if (s != '<') return fail("a range reads: lower <= expression <= upper");
      lo -= e.con;
      if (!e.qv.empty() || e.empty_quad) return fail("a quadratic constraint cannot be a range");
    }
    if (!e.qv.empty() || e.empty_quad) {
      FileQConstr q;
      merge_sorted(e.lin);
      for (auto &t : e.lin) q.lind.push_back(t.first), q.lval.push_back(t.second);
      for (size_t k = 0; k < e.qv.size(); ++k)
        if (e.qi[k] > e.qj[k]) std::swap(e.qi[k], e.qj[k]);
      // Merge repeated pairs in order of first appearance.
      std::unordered_map<uint64_t, size_t> at;
      for (size_t k = 0; k < e.qv.size(); ++k) {
        uint64_t key = (static_cast<uint64_t>(e.qi[k]) << 32) | static_cast<uint32_t>(e.qj[k]);
        auto it = at.find(key);
        if (it == at.end()) at.emplace(key, q.qval.size()), q.qrow.push_back(e.qi[k]), q.qcol.push_back(e.qj[k]), q.qval.push_back(e.qv[k]);
        else q.qval[it->second] += e.qv[k];
      }
      q.sense = s, q.rhs = r, q.name = std::string(name);
      fm.qcons.push_back(std::move(q));
      continue;
    }
    int row = fm.add_row(name, s);
    fm.rhs[row] = r;
    if (!std::isnan(lo)) fm.rlo[row] = lo;
    for (auto &t : e.lin) fm.trow.push_back(row), fm.tcol.push_back(t.first), fm.tval.push_back(t.second);
  }
  return 0;
}

int Parser::bounds() {
  while (!stmt_end(p)) {
    double v;
    if (signed_num(&v)) {
      if (!is_sense(p)) return fail("expected '<=', '>=' or '=' in a bound");
      char s1 = at(p).s[0];
      ++p;
      if (at(p).t != T_NAME) return fail("expected a variable in a bound");
      int j = var(at(p).s);
      ++p;
      bounded[j] = 1;
      if (s1 == '<') fm.lb[j] = v;
      else if (s1 == '>') fm.ub[j] = v;
      else fm.lb[j] = fm.ub[j] = v;
      if (is_sense(p)) {
        char s2 = at(p).s[0];
        ++p;
        double w;
        if (!signed_num(&w)) return fail("expected a number in a bound");
        if (s2 == '<') fm.ub[j] = w;
        else if (s2 == '>') fm.lb[j] = w;
        else return fail("'=' cannot close a double bound");
      }
      continue;
    }
    if (at(p).t != T_NAME) return fail("expected a bound");
    int j = var(at(p).s);
    ++p;
    bounded[j] = 1;
    if (at(p).t == T_NAME && iequals(at(p).s, "free")) {
      fm.lb[j] = -kInf, fm.ub[j] = kInf;
      ++p;
      continue;
    }
    if (!is_sense(p)) return fail("expected '<=', '>=', '=' or 'free' in a bound");
    char s = at(p).s[0];
    ++p;
    if (!signed_num(&v)) return fail("expected a number in a bound");
    if (s == '<') fm.ub[j] = v;
    else if (s == '>') fm.lb[j] = v;
    else fm.lb[j] = fm.ub[j] = v;
  }
  return 0;
}

int Parser::types(int sec) {
  while (!stmt_end(p)) {
    if (at(p).t != T_NAME) return fail("expected a variable name");
    int j = var(at(p).s);
    ++p;
    char &t = fm.vtype[j];
    if (sec == SEC_BIN) {
      t = 'B';
      if (!bounded[j]) fm.lb[j] = 0.0, fm.ub[j] = 1.0;
    } else if (sec == SEC_GEN) {
      t = t == 'S' ? 'N' : 'I';
    } else {
      t = t == 'I' ? 'N' : 'S';
    }
  }
  return 0;
}

int Parser::sos() {
  while (!stmt_end(p)) {
    if (at(p).t == T_NAME && is_op(p + 1, ":") && at(p + 2).t == T_NAME) p += 2;
    if (at(p).t != T_NAME || !(iequals(at(p).s, "S1") || iequals(at(p).s, "S2")))
      return fail("expected S1 or S2");
    Sos so;
    so.type = at(p).s[1] - '0';
    ++p;
    if (!is_op(p, ":") || !is_op(p + 1, ":")) return fail("expected '::'");
    p += 2;
    // Members "name:weight"; a weight may carry a sign ("y:-5").
    while (at(p).t == T_NAME && is_op(p + 1, ":") &&
           (at(p + 2).t == T_NUM || ((is_op(p + 2, "-") || is_op(p + 2, "+")) && at(p + 3).t == T_NUM))) {
      int j = var(at(p).s);
      p += 2;
      double w = 0;
      signed_num(&w);
      so.ind.push_back(j);
      so.wt.push_back(w);
    }
    fm.soss.push_back(std::move(so));
  }
  return 0;
}

int Parser::gencons() {
  while (!stmt_end(p)) {
    std::string_view name;
    bool indicator_read = false;
    if (int rc = row_start(name, indicator_read)) return rc;
    if (indicator_read) continue;
    GenConstr g;
    g.name = std::string(name);
    int lhs = -1;
    if (int rc = gen_head(g, lhs)) return rc;
    GenArguments got;
    if (int rc = gen_arguments(g.type, got)) return rc;
    if (int rc = gen_operands(g, lhs, got)) return rc;
    if (gen_kind(g.type).func)
      if (int rc = gen_options(g)) return rc;
    fm.gens.push_back(std::move(g));
  }
  return 0;
}

// "r = FUNCTION (": the result's column and the constraint's type.
int Parser::gen_head(GenConstr &g, int &lhs) {
  if (at(p).t != T_NAME || !is_op(p + 1, "=") || at(p + 2).t != T_NAME || !is_op(p + 3, "("))
    return fail("a general constraint reads: r = FUNCTION ( arguments )");
  lhs = var(at(p).s);
  std::string_view fn = at(p + 2).s;
  g.type = -1;
  for (int t = 0; t < kNumGenKinds; ++t)
    if (t != QLX_GENCONSTR_INDICATOR && iequals(fn, gen_kind(t).name)) g.type = t;
  if (g.type < 0) return fail("unknown function '" + std::string(fn) + "'");
  p += 4;
  return 0;
}

// The arguments up to ')': variables separated by ','; MAX/MIN may hold
// constants among them (kept as their largest, smallest); numbers after
// ';' are the function's parameters.
int Parser::gen_arguments(int type, GenArguments &got) {
  const bool extreme = type == QLX_GENCONSTR_MAX || type == QLX_GENCONSTR_MIN;
  got.cst = type == QLX_GENCONSTR_MAX ? -kInf : kInf;
  bool first = true;
  while (!is_op(p, ")") && !is_op(p, ";")) {
    if (stmt_end(p)) return fail("missing ')'");
    if (!first) {
      if (!is_op(p, ",")) return fail("expected ','");
      ++p;
    }
    first = false;
    double v;
    if (at(p).t == T_NAME && !is_inf(p)) {
      got.args.push_back(var(at(p).s));
      ++p;
    } else if (extreme && signed_num(&v)) {
      got.cst = type == QLX_GENCONSTR_MAX ? std::max(got.cst, v) : std::min(got.cst, v);
    } else {
      return fail("invalid argument");
    }
  }
  if (is_op(p, ";")) {
    ++p;
    double v;
    while (signed_num(&v)) got.params.push_back(v);
  }
  if (!is_op(p, ")")) return fail("expected ')'");
  ++p;
  return 0;
}

// The arguments checked against the type (how many variables and
// parameters it takes) and set into g: a function's argument is its x and
// the left side its y; the others' left side is their result.
int Parser::gen_operands(GenConstr &g, int lhs, GenArguments &got) {
  const bool func = gen_kind(g.type).func;
  const std::vector<double> &params = got.params;
  size_t want = 0;
  if (g.type == QLX_GENCONSTR_NORM || g.type == QLX_GENCONSTR_EXPA || g.type == QLX_GENCONSTR_LOGA ||
      g.type == QLX_GENCONSTR_POW)
    want = 1;
  if (g.type == QLX_GENCONSTR_PWL) {
    if (params.size() < 4 || params.size() % 2) return fail("PWL needs at least two (x y) points after ';'");
  } else if (g.type == QLX_GENCONSTR_POLY) {
    if (params.empty()) return fail("POLY needs its coefficients after ';'");
  } else if (params.size() != want) {
    return fail(want ? "expected one parameter after ';'" : "unexpected parameters");
  }
  if ((func || g.type == QLX_GENCONSTR_ABS) && got.args.size() != 1)
    return fail(std::string(gen_kind(g.type).name) + " takes one variable");
  if (func) {
    g.r = got.args[0], g.a = lhs;
    if (g.type == QLX_GENCONSTR_PWL)
      for (size_t k = 0; k < params.size(); k += 2) g.v1.push_back(params[k]), g.v2.push_back(params[k + 1]);
    else if (g.type == QLX_GENCONSTR_POLY) g.v1 = params;
    else if (want) g.c = params[0];
  } else if (g.type == QLX_GENCONSTR_ABS) {
    g.r = lhs, g.a = got.args[0];
  } else {
    g.r = lhs, g.vars = std::move(got.args);
    if (g.type == QLX_GENCONSTR_NORM) g.c = params[0];
    if (g.type == QLX_GENCONSTR_MAX || g.type == QLX_GENCONSTR_MIN) g.c = got.cst;
  }
  return 0;
}

// Options of the function kinds: FuncPieces=..., FuncPieceError=...,
// up to the first word that is not one followed by '=' and a number.
int Parser::gen_options(GenConstr &g) {
  while (at(p).t == T_NAME && is_op(p + 1, "=")) {
    std::string_view key = at(p).s;
    size_t save = p;
    p += 2;
    double v;
    if (!signed_num(&v)) {
      p = save;
      break;
    }
    if (iequals(key, "FuncPieces")) {
      if (!whole_int(v, &g.fp_pieces)) return --p, fail("FuncPieces is a whole number");
    } else if (iequals(key, "FuncPieceError")) g.fp_error = v;
    else if (iequals(key, "FuncPieceLength")) g.fp_length = v;
    else if (iequals(key, "FuncPieceRatio")) g.fp_ratio = v;
    else return fail("unknown option '" + std::string(key) + "'");
  }
  return 0;
}

// Parses the statements; a word the tokenizer refused is the error even
// when the parser has stopped on the end of the tokens it was given first,
// and words after End are still checked, as the whole file is read.
int Parser::run() {
  int rc = statements();
  if (rc == 0)
    while (fill()) tk.clear(), base = p = 0;
  if (!tok_err.empty()) {
    err = tok_err;
    return QLX_ERROR_FILE_READ;
  }
  return rc;
}

int Parser::statements() {
  bool ended = false, had_obj = false;
  while (!ended && at(p).t != T_EOF) {
    if (at(p).t != T_SEC) return fail("expected a section (Minimize, Maximize, Subject To, ...)");
    int sec = static_cast<int>(at(p).v);
    ++p;
    int rc = 0;
    switch (sec) {
      case SEC_OBJMIN:
      case SEC_OBJMAX:
        if (had_obj) return fail("a second objective section");
        had_obj = true;
        rc = objective(sec == SEC_OBJMAX ? -1 : 1);
        break;
      case SEC_MULTIMIN:
      case SEC_MULTIMAX:
        if (had_obj) return fail("a second objective section");
        had_obj = true;
        rc = multi(sec == SEC_MULTIMAX ? -1 : 1);
        break;
      case SEC_PWLOBJ: rc = pwlobj(); break;
      case SEC_ST: rc = constraints(); break;
      case SEC_BOUNDS: rc = bounds(); break;
      case SEC_BIN:
      case SEC_GEN:
      case SEC_SEMI: rc = types(sec); break;
      case SEC_SOS: rc = sos(); break;
      case SEC_GENCON: rc = gencons(); break;
      default: ended = true; break;
    }
    if (rc) return rc;
  }
  if (!had_obj) return fail("no objective section (Minimize or Maximize)");
  if (!ended) return fail("missing End");
  return 0;
}

}  // namespace

int read_lp(const std::string &data, FileModel &fm, std::string &err) {
  Parser ps(fm, err, data);
  int rc = ps.run();
  if (rc == 0) {
    // The model name comes from the "\ Model NAME" comment when present.
    static const char tag[] = "\\ Model ";
    if (data.compare(0, sizeof tag - 1, tag) == 0) {
      size_t e = data.find_first_of("\r\n");
      fm.name = data.substr(sizeof tag - 1, e == std::string::npos ? std::string::npos : e - (sizeof tag - 1));
    }
  }
  return rc;
}

}  // namespace qlx::files
