// The text of a request that travels through Redis: the model in our own LP
// format (every section the LP writer carries: objectives, bounds, integer
// and semi-continuous markers, SOS, quadratic, indicator and general
// constraints, piecewise-linear objectives), the int and double parameters
// whose values differ from their defaults, and the tags, which LP files do
// not carry:
//
//   RZREQUEST 1
//   P <parameter name> <value>
//   T V|C|Q <position> <tag, %XX-escaped>
//   M <length in bytes>
//   <the LP text>
//
// String parameters never travel: none of them changes a solve, several
// name files on the submitting machine (LogFile), and some are secrets. A
// worker reads the text with our own readers (the LP reader is fuzzed), sets
// only parameters that it knows and whose values pass their checks, and
// never executes anything from it.
#include <cstring>

#include "batch/request_text.h"
#include "attrs/access.h"
#include "core/core.h"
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

}  // namespace

int encode_request(Model *m, std::string &out, std::string &err) {
  out = "RZREQUEST 1\n";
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
  std::string lp;
  if (int rc = files::write_lp(m, lp, err)) return rc;
  out += "M " + std::to_string(lp.size()) + '\n';
  out += lp;
  return 0;
}

int decode_request(const std::string &text, Env &env, Model *&out, std::string &err) {
  out = nullptr;
  files::Lines lines(text);
  std::string_view line;
  if (!lines.next(line) || line != "RZREQUEST 1") {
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
  size_t model_len = 0;
  bool have_model = false;
  while (!have_model && lines.next(line)) {
    std::string_view tok[4];
    int n = files::split(line, tok, 4);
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
  for (auto [i, v] : params) {
    std::string why;
    if (param_def(i).type == kInt) {
      if (v != static_cast<double>(static_cast<int>(v)) || check_int_param(i, static_cast<int>(v), why)) continue;
    } else if (check_dbl_param(i, v, why)) {
      continue;
    }
    p.num[i] = v;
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
