// The JSON solution text: "SolutionInfo" always; "Vars" when there is a
// solution; "Constrs" and, for a model with quadratic constraints,
// "QConstrs" too at JSONSolDetail 1. Every value is read through the attribute calls, so
// the text says exactly what those calls say (a value that cannot be read is
// left out). The batch services write theirs here too, of the tagged
// elements only, so that a request's solution is the direct one entry for
// entry.
#include "divozovuz100.h"
#include "attrs/access.h"
#include "core/params.h"
#include "files/formats.h"

namespace qlx::files {
namespace {

void put_str(std::string &out, const char *s) {
  out += '"';
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void put_key(std::string &out, const char *key, bool &first) {
  if (!first) out += ", ";
  first = false;
  put_str(out, key);
  out += ": ";
}

// The tags (`attr`: VTag, CTag or QCTag) of the first n elements, "" for
// none.
std::vector<const char *> tags_of(Model *m, const char *attr, int n, const int *ind) {
  std::vector<const char *> tags(n, nullptr);
  if (n && read_attr_list(m, attr, n, ind, tags.data()) != 0) tags.assign(n, nullptr);
  for (const char *&t : tags)
    if (!t) t = "";
  return tags;
}

// Opens an entry of a list: false (nothing written) when only tagged
// elements are listed and this one has no tag; else "{ " with the tag
// (`attr`) when there is one. `none` says that the list has no entry yet;
// `f` is the entry's first-key flag.
bool open_entry(std::string &out, const char *attr, const char *tag, bool tagged_only, bool &none, bool &f) {
  if (tagged_only && !*tag) return false;
  out += none ? "\n    { " : ",\n    { ";
  none = false;
  f = true;
  if (*tag) {
    put_key(out, attr, f);
    put_str(out, tag);
  }
  return true;
}

}  // namespace

int json_solution(Model *m, std::string &out, std::string &err, bool tagged_only) {
  const Store &s = m->s;
  out.clear();
  int status = 1, solcount = 0, ismip = 0, detail = 0;
  if (read_model_attr(m, "Status", &status)) status = 1;
  if (read_model_attr(m, "SolCount", &solcount)) solcount = 0;
  if (read_model_attr(m, "IsMIP", &ismip)) ismip = 0;
  detail = m->param_int(pid().JSONSolDetail);

  out += "{ \"SolutionInfo\": { ";
  bool first = true;
  put_key(out, "Status", first);
  out += std::to_string(status);
  static const char *const dbls[] = {"Runtime", "Work", "ObjVal", "ObjBound", "MIPGap"};
  for (const char *a : dbls) {
    double v;
    if (read_model_attr(m, a, &v) != 0) continue;
    put_key(out, a, first);
    put_num(out, v);
  }
  put_key(out, "SolCount", first);
  out += std::to_string(solcount);
  static const char *const counts[] = {"IterCount", "NodeCount"};
  for (const char *a : counts) {
    double v;
    if (read_model_attr(m, a, &v) != 0) continue;
    put_key(out, a, first);
    put_num(out, v);
  }
  out += " }";
  if (solcount > 0) {
    const int nv = static_cast<int>(s.committed(KV)), nc = static_cast<int>(s.committed(KC));
    std::vector<int> ind(std::max(nv, nc));
    for (size_t k = 0; k < ind.size(); ++k) ind[k] = static_cast<int>(k);
    std::vector<double> x(nv), rc, slack, pi;
    int code = nv ? read_attr_list(m, "X", nv, ind.data(), x.data()) : 0;
    if (code) {
      err = m->err;
      return code;
    }
    bool cont = ismip == 0;
    if (detail >= 1 && cont && nv) {
      rc.resize(nv);
      if (read_attr_list(m, "RC", nv, ind.data(), rc.data())) rc.clear();
    }
    out += ",\n  \"Vars\": [";
    const std::vector<const char *> vtags = tags_of(m, "VTag", nv, ind.data());
    bool none = true, f = true;  // no entry yet; the entry's first key
    for (int j = 0; j < nv; ++j) {
      if (detail < 1 && x[j] == 0.0) continue;
      if (!open_entry(out, "VTag", vtags[j], tagged_only, none, f)) continue;
      put_key(out, "VarName", f);
      put_str(out, s.shown_name(KV, j).c_str());
      put_key(out, "X", f);
      put_num(out, x[j]);
      if (!rc.empty()) {
        put_key(out, "RC", f);
        put_num(out, rc[j]);
      }
      out += " }";
    }
    out += none ? "]" : " ]";
    if (detail >= 1) {
      slack.resize(nc);
      if (nc && read_attr_list(m, "Slack", nc, ind.data(), slack.data())) slack.clear();
      if (cont && nc) {
        pi.resize(nc);
        if (read_attr_list(m, "Pi", nc, ind.data(), pi.data())) pi.clear();
      }
      out += ",\n  \"Constrs\": [";
      const std::vector<const char *> ctags = tags_of(m, "CTag", nc, ind.data());
      none = true;
      for (int i = 0; i < nc; ++i) {
        if (!open_entry(out, "CTag", ctags[i], tagged_only, none, f)) continue;
        put_key(out, "ConstrName", f);
        put_str(out, s.shown_name(KC, i).c_str());
        if (!slack.empty()) {
          put_key(out, "Slack", f);
          put_num(out, slack[i]);
        }
        if (!pi.empty()) {
          put_key(out, "Pi", f);
          put_num(out, pi[i]);
        }
        out += " }";
      }
      out += none ? "]" : " ]";
      // The quadratic constraints, as the linear ones (a model without
      // them has no such list): tag, name, slack, and the dual value where
      // it can be read (continuous models solved with QCPDual 1).
      const int nq = static_cast<int>(s.committed(KQ));
      if (nq > 0) {
        std::vector<int> qind(nq);
        for (int q = 0; q < nq; ++q) qind[q] = q;
        std::vector<double> qslack(nq), qpi;
        if (read_attr_list(m, "QCSlack", nq, qind.data(), qslack.data())) qslack.clear();
        if (cont) {
          qpi.resize(nq);
          if (read_attr_list(m, "QCPi", nq, qind.data(), qpi.data())) qpi.clear();
        }
        out += ",\n  \"QConstrs\": [";
        const std::vector<const char *> qtags = tags_of(m, "QCTag", nq, qind.data());
        none = true;
        for (int q = 0; q < nq; ++q) {
          if (!open_entry(out, "QCTag", qtags[q], tagged_only, none, f)) continue;
          put_key(out, "QCName", f);
          put_str(out, s.shown_name(KQ, q).c_str());
          if (!qslack.empty()) {
            put_key(out, "QCSlack", f);
            put_num(out, qslack[q]);
          }
          if (!qpi.empty()) {
            put_key(out, "QCPi", f);
            put_num(out, qpi[q]);
          }
          out += " }";
        }
        out += none ? "]" : " ]";
      }
    }
  }
  out += " }\n";
  return 0;
}

}  // namespace qlx::files
