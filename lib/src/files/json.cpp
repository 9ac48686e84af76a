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

// One value of each entry of a list: its key and the elements' values,
// empty where they are not written.
struct Column {
  const char *key;
  std::vector<double> vals;
};

// Attribute `attr` of the first n elements (`ind` 0..n-1) as a column, or
// an empty one where it cannot be read (or `want` is false).
Column read_column(Model *m, const char *attr, int n, const int *ind, bool want = true) {
  Column c{attr, {}};
  if (!want || n == 0) return c;
  c.vals.resize(n);
  if (read_attr_list(m, attr, n, ind, c.vals.data())) c.vals.clear();
  return c;
}

// The list `list` of the first n elements of `kind`: each entry with its tag
// (`tag_attr`), its name (under `name_key`) and the columns' values; an
// element is skipped where `skip` says so.
template <class Skip>
void put_list(std::string &out, Model *m, const char *list, int kind, int n, const int *ind,
              const char *tag_attr, const char *name_key, const std::vector<Column> &cols,
              bool tagged_only, Skip skip) {
  out += ",\n  \"";
  out += list;
  out += "\": [";
  const std::vector<const char *> tags = tags_of(m, tag_attr, n, ind);
  bool none = true, f = true;  // no entry yet; the entry's first key
  for (int i = 0; i < n; ++i) {
    if (skip(i) || !open_entry(out, tag_attr, tags[i], tagged_only, none, f)) continue;
    put_key(out, name_key, f);
    put_str(out, m->s.shown_name(kind, i).c_str());
    for (const Column &c : cols) {
      if (c.vals.empty()) continue;
      put_key(out, c.key, f);
      put_num(out, c.vals[i]);
    }
    out += " }";
  }
  out += none ? "]" : " ]";
}

// The "SolutionInfo" object's members after "{ ".
void put_info(std::string &out, Model *m, int status, int solcount) {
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
}

// The lists of a model with a solution: "Vars" (at JSONSolDetail 0 only
// the nonzero values), and at detail 1 "Constrs" and, where the model has
// quadratic constraints, "QConstrs", with the dual values of continuous
// models. Nonzero where X cannot be read.
int put_solution(std::string &out, Model *m, int detail, bool cont, bool tagged_only) {
  const Store &s = m->s;
  const int nv = static_cast<int>(s.committed(KV)), nc = static_cast<int>(s.committed(KC));
  const int nq = static_cast<int>(s.committed(KQ));
  std::vector<int> ind(std::max({nv, nc, nq}));
  for (size_t k = 0; k < ind.size(); ++k) ind[k] = static_cast<int>(k);
  Column x{"X", std::vector<double>(nv)};
  if (int code = nv ? read_attr_list(m, "X", nv, ind.data(), x.vals.data()) : 0) return code;
  std::vector<Column> vcols;
  vcols.push_back(std::move(x));
  vcols.push_back(read_column(m, "RC", nv, ind.data(), detail >= 1 && cont));
  const std::vector<double> &xv = vcols[0].vals;
  put_list(out, m, "Vars", KV, nv, ind.data(), "VTag", "VarName", vcols, tagged_only,
           [&](int j) { return detail < 1 && xv[j] == 0.0; });
  if (detail < 1) return 0;
  const auto all = [](int) { return false; };
  put_list(out, m, "Constrs", KC, nc, ind.data(), "CTag", "ConstrName",
           {read_column(m, "Slack", nc, ind.data()), read_column(m, "Pi", nc, ind.data(), cont)}, tagged_only, all);
  if (nq > 0)
    put_list(out, m, "QConstrs", KQ, nq, ind.data(), "QCTag", "QCName",
             {read_column(m, "QCSlack", nq, ind.data()), read_column(m, "QCPi", nq, ind.data(), cont)},
             tagged_only, all);
  return 0;
}

}  // namespace

int json_solution(Model *m, std::string &out, std::string &err, bool tagged_only) {
  out.clear();
  int status = 1, solcount = 0, ismip = 0;
  if (read_model_attr(m, "Status", &status)) status = 1;
  if (read_model_attr(m, "SolCount", &solcount)) solcount = 0;
  if (read_model_attr(m, "IsMIP", &ismip)) ismip = 0;
  const int detail = m->param_int(pid().JSONSolDetail);

  out += "{ \"SolutionInfo\": { ";
  put_info(out, m, status, solcount);
  out += " }";
  if (solcount > 0) {
    if (int code = put_solution(out, m, detail, ismip == 0, tagged_only)) {
      err = m->err;
      return code;
    }
  }
  out += " }\n";
  return 0;
}

}  // namespace qlx::files
