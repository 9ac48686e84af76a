// The text of a request that travels through Redis: the model in our own LP
// format (every section the LP writer carries: objectives, bounds, integer
// and semi-continuous markers, SOS, quadratic, indicator and general
// constraints, piecewise-linear objectives), the int and double parameters
// whose values differ from their defaults, the tags, and every other input
// attribute a solve reads that LP files do not carry:
//
//   RZREQUEST 2
//   P <parameter name> <value>
//   T V|C|Q <position> <tag, %XX-escaped>
//   A <attribute> <number>|- <position>|- <value>
//   E <pass>
//   E <pass> <parameter name> <value>
//   M <length in bytes>
//   <the LP text>
//
// An A line is one value of a settable attribute by name: `number` is the
// start (Start), scenario (ScenN*) or objective (ObjN*) it belongs to, `-`
// for the others; `position` the element's, `-` for a model attribute; the
// value a number, or a %XX-escaped text for names. They carry MIP starts
// (NumStart and every start), hints, branch priorities, partitions, lazy
// flags, PStart/DStart, VBasis/CBasis, pool and IIS settings, scenarios
// (NumScenarios, names, values), the objectives' names and settings, the
// model name, and the names that the LP text had to replace by generated
// ones; they are applied in their order after the LP text is read, each
// through the attribute checks a caller's write meets. A worker of an older
// version refuses the text (it reads version 1 only) rather than solving
// less than was sent.
//
// E lines carry the multi-objective environments (each pass's own
// parameters): `E <pass>` says that pass `pass` has one, a copy of the
// model's parameters as the text sets them, and each `E <pass> <name>
// <value>` one int or double parameter in which it differs from them.
// They appear only for a model that has such environments, so that every
// other request stays readable by the workers that came before them, which
// refuse a text with E lines ("malformed line") rather than solve its
// passes with the model's parameters.
//
// String parameters never travel: none of them changes a solve, several
// name files on the submitting machine (LogFile), and some are secrets. A
// worker reads the text with our own readers (the LP reader is fuzzed), sets
// only parameters that it knows and whose values pass their checks, and
// never executes anything from it.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "batch/request_text.h"
#include "attrs/access.h"
#include "attrs/attrvals.h"
#include "core/attrs.h"
#include "core/core.h"
#include "core/numbers.h"
#include "files/formats.h"
#include "store/store.h"

namespace qlx {
namespace {

void escape(std::string &out, const std::string &s) {
  for (unsigned char c : s) {
    if (c > ' ' && c < 0x7f && c != '%') {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(std::string_view s, std::string &out) {
  out.clear();
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '%') {
      out += s[k];
      continue;
    }
    if (k + 2 >= s.size()) return false;
    int hi = hexval(s[k + 1]), lo = hexval(s[k + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    k += 2;
  }
  return true;
}

bool parse_int(std::string_view s, long long lo, long long hi, long long &v) {
  if (s.empty() || s.size() > 18) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v >= lo && v <= hi;
}


// The selector parameter of an attribute that has one: StartNumber for
// Start, ScenarioNumber for the scenario attributes, ObjNumber for the
// objectives' (-1: none).
int selector_param(int id) {
  const ParamIds &ids = pid();
  if (id == A_Start) return ids.StartNumber;
  if (id >= A_ScenNLB && id <= A_ScenNName) return ids.ScenarioNumber;
  if (id >= A_ObjN && id <= A_ObjNName) return ids.ObjNumber;
  return -1;
}

// One A line.
struct AttrLines {
  std::string &out;
  void num(const char *attr, int sel, int pos, double v) {
    head(attr, sel, pos);
    out += format_double(v);
    out += '\n';
  }
  void text(const char *attr, int sel, int pos, const std::string &v) {
    head(attr, sel, pos);
    escape(out, v);
    if (v.empty()) out += "%00";  // never empty: a line of four words
    out += '\n';
  }
  void head(const char *attr, int sel, int pos) {
    out += "A ";
    out += attr;
    out += ' ';
    out += sel < 0 ? std::string("-") : std::to_string(sel);
    out += ' ';
    out += pos < 0 ? std::string("-") : std::to_string(pos);
    out += ' ';
  }
};

const char *aname(int id) { return attr_def(id).name; }

// The attribute values that the LP text does not carry.
void encode_attrs(Model *m, bool names_renamed, std::string &out) {
  const Store &s = m->s;
  AttrLines a{out};
  if (!s.modelname().empty()) a.text(aname(A_ModelName), -1, -1, s.modelname());
  // Objectives: their settings (the LP text has them too) and names.
  const auto &objs = s.objs();
  for (size_t o = 0; o < objs.size(); ++o) {
    const ObjMeta &om = objs[o];
    const int k = static_cast<int>(o);
    if (objs.size() > 1) {
      a.num(aname(A_ObjNPriority), k, -1, om.prio);
      a.num(aname(A_ObjNWeight), k, -1, om.weight);
      a.num(aname(A_ObjNAbsTol), k, -1, om.abstol);
      a.num(aname(A_ObjNRelTol), k, -1, om.reltol);
      if (o > 0 && om.con != 0.0) a.num(aname(A_ObjNCon), k, -1, om.con);
    }
    if (!om.name.empty()) a.text(aname(A_ObjNName), k, -1, om.name);
  }
  // Optional element columns: hints, priorities, partitions, basis, PStart,
  // DStart, lazy flags, pool and IIS settings (tags travel as T lines).
  for (int kind : {KV, KC}) {
    const ExtraCols &x = kind == KV ? s.vextra() : s.cextra();
    const size_t n = kind == KV ? s.nv() : s.nc();
    for (const ExtraCols::D &c : x.d)
      for (size_t p = 0; p < n && p < c.v.size(); ++p)
        if (!(c.v[p] == c.def)) a.num(aname(c.attr), -1, static_cast<int>(p), c.v[p]);
    for (const ExtraCols::I &c : x.i)
      for (size_t p = 0; p < n && p < c.v.size(); ++p)
        if (c.v[p] != c.def) a.num(aname(c.attr), -1, static_cast<int>(p), c.v[p]);
    for (const ExtraCols::S &c : x.s) {
      if (c.attr == A_VTag || c.attr == A_CTag) continue;
      for (size_t p = 0; p < n && p < c.v.size(); ++p)
        if (const char *t = x.arena.get(c.v[p]); *t) a.text(aname(c.attr), -1, static_cast<int>(p), t);
    }
  }
  for (size_t k = 0; k < s.soss().size(); ++k)
    if (s.soss()[k].iisforce != -1) a.num(aname(A_IISSOSForce), -1, static_cast<int>(k), s.soss()[k].iisforce);
  for (size_t k = 0; k < s.qcons().size(); ++k)
    if (int f = s.qcons()[k].iisforce; f != -1) a.num(aname(A_IISQConstrForce), -1, static_cast<int>(k), f);
  for (size_t k = 0; k < s.gens().size(); ++k)
    if (s.gens()[k].iisforce != -1) a.num(aname(A_IISGenConstrForce), -1, static_cast<int>(k), s.gens()[k].iisforce);
  // MIP starts, every one.
  const auto &starts = s.starts();
  if (!starts.empty()) a.num(aname(A_NumStart), -1, -1, static_cast<double>(starts.size()));
  for (size_t k = 0; k < starts.size(); ++k)
    for (size_t j = 0; j < starts[k].size() && j < s.nv(); ++j)
      if (starts[k][j] != kUndef) a.num(aname(A_Start), static_cast<int>(k), static_cast<int>(j), starts[k][j]);
  // Scenarios: their number, names and values.
  const auto &scens = s.scens();
  if (!scens.empty()) a.num(aname(A_NumScenarios), -1, -1, static_cast<double>(scens.size()));
  for (size_t k = 0; k < scens.size(); ++k) {
    const Scenario &sc = scens[k];
    const int sel = static_cast<int>(k);
    if (!sc.name.empty()) a.text(aname(A_ScenNName), sel, -1, sc.name);
    const std::pair<int, const std::unordered_map<int, double> *> maps[] = {
        {A_ScenNLB, &sc.lb}, {A_ScenNUB, &sc.ub}, {A_ScenNObj, &sc.obj}, {A_ScenNRHS, &sc.rhs}};
    for (auto [id, map] : maps) {
      std::vector<std::pair<int, double>> vals(map->begin(), map->end());
      std::sort(vals.begin(), vals.end());
      for (auto [pos, v] : vals) a.num(aname(id), sel, pos, v);
    }
  }
  // Own names that the LP text replaced (blanks, a clash, a word the LP
  // reader would misread): every own name, so that each reads as given.
  if (names_renamed) {
    for (size_t j = 0; j < s.nv(); ++j)
      if (const char *nm = s.var_name(static_cast<int>(j)); *nm) a.text(aname(A_VarName), -1, static_cast<int>(j), nm);
    for (size_t i = 0; i < s.nc(); ++i)
      if (const char *nm = s.constr_name(static_cast<int>(i)); *nm)
        a.text(aname(A_ConstrName), -1, static_cast<int>(i), nm);
    for (size_t q = 0; q < s.qcons().size(); ++q)
      if (const std::string &nm = s.qcons()[q].name; !nm.empty()) a.text(aname(A_QCName), -1, static_cast<int>(q), nm);
    for (size_t g = 0; g < s.gens().size(); ++g)
      if (const std::string &nm = s.gens()[g].name; !nm.empty())
        a.text(aname(A_GenConstrName), -1, static_cast<int>(g), nm);
  }
}

// One A line as read: applied once the model exists.
struct AttrValue {
  int id;
  int sel;  // -1: none
  int pos;  // -1: the model
  double num;
  std::string text;
};

// Reads the words of an A line.
bool parse_attr_line(std::string_view name, std::string_view sel, std::string_view pos, std::string_view value,
                     AttrValue &v) {
  v.id = attr_index(name);
  if (v.id < 0) return false;
  const AttrDef &d = attr_def(v.id);
  if (!d.settable || d.source != kInput) return false;
  long long k = -1;
  if (sel != "-" && !parse_int(sel, 0, 1000000000, k)) return false;
  if ((k >= 0) != (selector_param(v.id) >= 0)) return false;
  v.sel = static_cast<int>(k);
  long long p = -1;
  if (pos != "-" && !parse_int(pos, 0, 2000000000, p)) return false;
  if ((p >= 0) != (d.objtype != kModel)) return false;
  v.pos = static_cast<int>(p);
  if (d.dtype == kStrAttr) {
    if (!unescape(value, v.text)) return false;
    if (v.text == std::string(1, '\0')) v.text.clear();
    return v.text.find('\0') == std::string::npos;
  }
  return files::parse_num(value, &v.num);
}

// `v` as an int when it is a whole number an int holds.
bool whole_int(double v, int &out) {
  if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != static_cast<double>(static_cast<long long>(v))) return false;
  out = static_cast<int>(v);
  return true;
}

// Sets parameter `i` to `v` when `v` passes the parameter's checks (a
// value this library refuses is left at what the worker has).
void set_checked(ParamValues &p, int i, double v) {
  std::string why;
  if (param_def(i).type == kInt) {
    int whole = 0;
    if (!whole_int(v, whole) || check_int_param(i, whole, why)) return;
  } else if (check_dbl_param(i, v, why)) {
    return;
  }
  p.num[i] = v;
}

// Applies the A lines through the attribute checks; 0 or a code with `err`.
int apply_attrs(Model *m, const std::vector<AttrValue> &vals, std::string &err) {
  ParamValues &p = m->env()->params;
  const ParamIds &ids = pid();
  const int kept[] = {ids.StartNumber, ids.ScenarioNumber, ids.ObjNumber};
  double before[3];
  for (int k = 0; k < 3; ++k) before[k] = p.num[kept[k]];
  int rc = 0;
  for (const AttrValue &v : vals) {
    const AttrDef &d = attr_def(v.id);
    if (int sp = selector_param(v.id); sp >= 0) p.num[sp] = v.sel;
    int whole = 0;
    const bool is_whole = whole_int(v.num, whole);
    if ((d.dtype == kIntAttr || d.dtype == kChar) && !is_whole) {
      rc = m->fail(QLX_ERROR_INVALID_ARGUMENT, "not a whole number");
    } else if (v.pos < 0) {
      if (d.dtype == kIntAttr)
        rc = model_set_int(m, v.id, whole);
      else if (d.dtype == kDblAttr)
        rc = model_set_dbl(m, v.id, v.num);
      else if (d.dtype == kStrAttr)
        rc = model_set_str(m, v.id, v.text.c_str());
      else
        rc = m->fail(QLX_ERROR_INVALID_ARGUMENT, "not a model attribute of this kind");
    } else if (d.dtype == kIntAttr) {
      rc = write_attr_list(m, d.name, 1, &v.pos, &whole);
    } else if (d.dtype == kDblAttr) {
      rc = write_attr_list(m, d.name, 1, &v.pos, &v.num);
    } else if (d.dtype == kStrAttr) {
      const char *t = v.text.c_str();
      rc = write_attr_list(m, d.name, 1, &v.pos, &t);
    } else if (whole < 0 || whole > 255) {
      rc = m->fail(QLX_ERROR_INVALID_ARGUMENT, "not a character code");
    } else {
      char c = static_cast<char>(whole);
      rc = write_attr_list(m, d.name, 1, &v.pos, &c);
    }
    if (rc) {
      err = std::string("attribute ") + d.name + (v.pos >= 0 ? " " + std::to_string(v.pos) : std::string()) + ": " +
            m->err;
      break;
    }
  }
  for (int k = 0; k < 3; ++k) p.num[kept[k]] = before[k];
  return rc;
}

}  // namespace

int encode_request(Model *m, std::string &out, std::string &err) {
  out = "RZREQUEST 2\n";
  const ParamValues &p = m->env()->params;
  const ParamIds &ids = pid();
  for (int i = 0; i < num_params(); ++i) {
    const ParamDef &d = param_def(i);
    if (d.type == kStr || (d.flags & kParamHidden)) continue;
    if (i == ids.OutputFlag || i == ids.LogToConsole) continue;
    if (p.num[i] == d.def) continue;
    out += "P ";
    out += d.name;
    out += ' ';
    out += format_double(p.num[i]);
    out += '\n';
  }
  const Store &s = m->s;
  for (size_t j = 0; j < s.nv(); ++j)
    if (const char *t = s.vextra().get_s(A_VTag, static_cast<int>(j)); *t) {
      out += "T V " + std::to_string(j) + ' ';
      escape(out, t);
      out += '\n';
    }
  for (size_t i = 0; i < s.nc(); ++i)
    if (const char *t = s.cextra().get_s(A_CTag, static_cast<int>(i)); *t) {
      out += "T C " + std::to_string(i) + ' ';
      escape(out, t);
      out += '\n';
    }
  for (size_t q = 0; q < s.qcons().size(); ++q)
    if (!s.qcons()[q].tag.empty()) {
      out += "T Q " + std::to_string(q) + ' ';
      escape(out, s.qcons()[q].tag);
      out += '\n';
    }
  for (size_t l = 0; l < m->multiobj.size(); ++l) {
    const QLXenv *h = m->multiobj[l];
    if (!h || !h->impl) continue;
    const std::string head = "E " + std::to_string(l);
    out += head + '\n';
    const ParamValues &own = h->impl->params;
    for (int i = 0; i < num_params(); ++i) {
      const ParamDef &d = param_def(i);
      if (d.type == kStr || (d.flags & kParamHidden)) continue;
      if (i == ids.OutputFlag || i == ids.LogToConsole) continue;
      if (own.num[i] == p.num[i]) continue;
      out += head + ' ' + d.name + ' ' + format_double(own.num[i]) + '\n';
    }
  }
  std::string lp;
  files::Renamed renamed;
  if (int rc = files::write_lp(m, lp, err, &renamed)) return rc;
  encode_attrs(m, renamed.count > 0, out);
  out += "M " + std::to_string(lp.size()) + '\n';
  out += lp;
  return 0;
}

int decode_request(const std::string &text, Env &env, Model *&out, std::string &err) {
  out = nullptr;
  files::Lines lines(text);
  std::string_view line;
  if (!lines.next(line) || (line != "RZREQUEST 2" && line != "RZREQUEST 1")) {
    err = "not a request text of this library";
    return QLX_ERROR_FILE_READ;
  }
  struct Tag {
    char kind;
    int pos;
    std::string text;
  };
  std::vector<Tag> tags;
  std::vector<std::pair<int, double>> params;
  // The passes that have an environment, and their parameters.
  std::vector<int> passes;
  std::vector<std::pair<int, std::pair<int, double>>> pass_params;
  std::vector<AttrValue> attrs;
  size_t model_len = 0;
  bool have_model = false;
  while (!have_model && lines.next(line)) {
    std::string_view tok[5];
    int n = files::split(line, tok, 5);
    if (n == 3 && tok[0] == "P") {
      int i = param_index(tok[1]);
      double v = 0;
      if (i < 0 || param_def(i).type == kStr || !files::parse_num(tok[2], &v)) continue;  // unknown: skipped
      params.emplace_back(i, v);
    } else if (n == 4 && tok[0] == "T" && tok[1].size() == 1 && std::strchr("VCQ", tok[1][0])) {
      long long pos = 0;
      Tag t{tok[1][0], 0, {}};
      if (!parse_int(tok[2], 0, 2000000000, pos) || !unescape(tok[3], t.text)) {
        err = "malformed tag on line " + std::to_string(lines.lineno);
        return QLX_ERROR_FILE_READ;
      }
      t.pos = static_cast<int>(pos);
      tags.push_back(std::move(t));
    } else if (n == 5 && tok[0] == "A") {
      AttrValue v;
      if (!parse_attr_line(tok[1], tok[2], tok[3], tok[4], v)) {
        err = "malformed attribute value on line " + std::to_string(lines.lineno);
        return QLX_ERROR_FILE_READ;
      }
      attrs.push_back(std::move(v));
    } else if ((n == 2 || n == 4) && tok[0] == "E") {
      long long pass = 0;
      if (!parse_int(tok[1], 0, QLX_MAX_OBJECTIVES - 1, pass)) {
        err = "malformed pass environment on line " + std::to_string(lines.lineno);
        return QLX_ERROR_FILE_READ;
      }
      const int l = static_cast<int>(pass);
      if (n == 2) {
        passes.push_back(l);
        continue;
      }
      if (std::find(passes.begin(), passes.end(), l) == passes.end()) {
        err = "a parameter of pass " + std::to_string(l) + " before its environment, on line " +
              std::to_string(lines.lineno);
        return QLX_ERROR_FILE_READ;
      }
      int i = param_index(tok[2]);
      double v = 0;
      if (i < 0 || param_def(i).type == kStr || !files::parse_num(tok[3], &v)) continue;  // unknown: skipped
      pass_params.push_back({l, {i, v}});
    } else if (n == 2 && tok[0] == "M") {
      long long len = 0;
      if (!parse_int(tok[1], 0, static_cast<long long>(text.size()), len)) {
        err = "malformed model length";
        return QLX_ERROR_FILE_READ;
      }
      model_len = static_cast<size_t>(len);
      have_model = true;
    } else {
      err = "malformed line " + std::to_string(lines.lineno);
      return QLX_ERROR_FILE_READ;
    }
  }
  size_t at = static_cast<size_t>(lines.p - text.data());
  if (!have_model || text.size() - at != model_len) {
    err = "the model text is missing or cut off";
    return QLX_ERROR_FILE_READ;
  }
  files::FileModel fm;
  fm.ranges_as_rows = true;  // the sender's own rows: a range row stays one
  if (int rc = files::read_lp(text.substr(at), fm, err)) return rc;
  Model *m = make_private_model(env, env.handle);
  if (int rc = files::install(fm, m, err)) {
    bury_model(m->handle);
    return rc;
  }
  ParamValues &p = m->env()->params;
  for (auto [i, v] : params) set_checked(p, i, v);
  // Each pass's environment: the model's parameters as set above, then its
  // own differences.
  for (int l : passes) aux_env(m, m->multiobj, l, EnvKind::MultiObj);
  for (const auto &[l, iv] : pass_params) set_checked(m->multiobj[l]->impl->params, iv.first, iv.second);
  if (apply_attrs(m, attrs, err)) {  // a value this model refuses: the text is at fault
    bury_model(m->handle);
    return QLX_ERROR_FILE_READ;
  }
  static const char *const kTagAttr[] = {"VTag", "CTag", "QCTag"};
  for (const Tag &t : tags) {
    const char *attr = kTagAttr[t.kind == 'V' ? 0 : t.kind == 'C' ? 1 : 2];
    const char *value = t.text.c_str();
    if (int rc = write_attr_list(m, attr, 1, &t.pos, &value)) {
      err = std::string("tag ") + attr + " " + std::to_string(t.pos) + ": " + m->err;
      bury_model(m->handle);
      return rc;
    }
  }
  if (int rc = m->update()) {
    err = m->err;
    bury_model(m->handle);
    return rc;
  }
  m->err.clear();
  out = m;
  return 0;
}

}  // namespace qlx
