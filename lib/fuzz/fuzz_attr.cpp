// Fuzzes the attribute file readers through QLXread: built once per kind
// (RZ_FUZZ_SUFFIX ".sol", ".mst", ".hnt", ".bas" or ".ord" gives fuzz_sol,
// fuzz_mst, ...). The input is read into a small model (rzfuzz::attr_model),
// made once and cleared of every value attribute files set (QLXreset with
// clearall) before each input. A refused file must leave a text and change none of
// the values the attribute files set (a file applies all or nothing); an
// accepted one is written again (a solution as a start, the attribute a .sol
// file sets) and must read back into another such model as the same values.
#include <cstring>

#include "fuzz_common.h"

#ifndef RZ_FUZZ_SUFFIX
#error "RZ_FUZZ_SUFFIX names the kind of attribute file fuzzed (\".sol\", \".mst\", ...)"
#endif

namespace {

// The values attribute files set, with the result of each read (as numbers:
// files write -0 as 0).
struct Values {
  std::vector<int> rc;
  std::vector<double> dbl;
  std::vector<int> ints;
  bool operator==(const Values &o) const = default;
};

Values values(QLXmodel *m) {
  int ind[] = {0, 1, 2, 3};
  Values v;
  for (const char *attr : {"Start", "VarHintVal"}) {
    double x[4];
    v.rc.push_back(QLXgetdblattrlist(m, attr, 4, ind, x));
    v.dbl.insert(v.dbl.end(), x, x + (v.rc.back() ? 0 : 4));
  }
  for (const char *attr : {"VarHintPri", "BranchPriority", "VBasis", "CBasis"}) {
    int n = std::strcmp(attr, "CBasis") == 0 ? 2 : 4, x[4];
    v.rc.push_back(QLXgetintattrlist(m, attr, n, ind, x));
    v.ints.insert(v.ints.end(), x, x + (v.rc.back() ? 0 : n));
  }
  return v;
}

// The model, made once and cleared for each use.
QLXmodel *cleared(QLXmodel *&m) {
  if (!m) m = rzfuzz::attr_model(rzfuzz::env());
  RZ_FUZZ_CHECK(QLXreset(m, 1) == 0, "QLXreset: %s", QLXgetmerrormsg(m));
  return m;
}

QLXmodel *first, *second;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = rzfuzz::scratch_file("input" RZ_FUZZ_SUFFIX);
  rzfuzz::put(in, data, size);
  QLXmodel *m = cleared(first);
  const Values before = values(m);
  int rc = QLXread(m, in.c_str());
  if (rc) {
    rzfuzz::check_failed_text(rc, QLXgetmerrormsg(m), "QLXread");
    RZ_FUZZ_CHECK(values(m) == before, "a refused file changed the model");
  } else {
    // A solution file sets the start: write that back as a start file.
    const char *again = std::strcmp(RZ_FUZZ_SUFFIX, ".sol") == 0 ? ".mst" : RZ_FUZZ_SUFFIX;
    const std::string out = rzfuzz::scratch_file(std::string("written") + again);
    rc = QLXwrite(m, out.c_str());
    if (rc) {
      rzfuzz::check_failed_text(rc, QLXgetmerrormsg(m), "QLXwrite");
    } else {
      QLXmodel *back = cleared(second);
      rc = QLXread(back, out.c_str());
      RZ_FUZZ_CHECK(rc == 0, "the %s file written after reading the input does not read back: %d %s",
                    again, rc, QLXgetmerrormsg(back));
      RZ_FUZZ_CHECK(values(back) == values(m), "the %s file written after reading the input reads back as other values",
                    again);
    }
  }
  return 0;
}
