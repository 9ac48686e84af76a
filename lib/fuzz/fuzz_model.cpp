// Fuzzes the model readers through QLXreadmodel: built once per format
// (RZ_FUZZ_SUFFIX ".lp" gives fuzz_lp, ".mps" gives fuzz_mps). The input is
// written to a file of that kind and read. A refused file must come back as
// an error code with a text and no model; a model that was read is written
// in both formats (the writers meet whatever the readers accept), and what a
// writer wrote must read back with the same number of variables and rows.
#include "fuzz_common.h"

#ifndef RZ_FUZZ_SUFFIX
#error "RZ_FUZZ_SUFFIX names the format fuzzed (\".lp\" or \".mps\")"
#endif

namespace {

int count(QLXmodel *m, const char *attr) {
  int v = -1;
  RZ_FUZZ_CHECK(QLXgetintattr(m, attr, &v) == 0, "%s: %s", attr, QLXgetmerrormsg(m));
  return v;
}

// Writes `m` as `suffix`; when the writer takes the model, its file must read
// back as a model of the same size.
void round_trip(QLXmodel *m, const char *suffix) {
  const std::string out = rzfuzz::scratch_file(std::string("written") + suffix);
  int rc = QLXwrite(m, out.c_str());
  if (rc) {
    rzfuzz::check_failed_text(rc, QLXgetmerrormsg(m), "QLXwrite");
    return;
  }
  QLXmodel *back = nullptr;
  rc = QLXreadmodel(rzfuzz::env(), out.c_str(), &back);
  RZ_FUZZ_CHECK(rc == 0, "the %s file written from the input does not read back: %d %s", suffix, rc,
                QLXgeterrormsg(rzfuzz::env()));
  for (const char *attr : {"NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs"})
    RZ_FUZZ_CHECK(count(back, attr) == count(m, attr), "%s changed by writing %s", attr, suffix);
  QLXfreemodel(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QLXenv *env = rzfuzz::env();
  const std::string in = rzfuzz::scratch_file("input" RZ_FUZZ_SUFFIX);
  rzfuzz::put(in, data, size);
  QLXmodel *m = reinterpret_cast<QLXmodel *>(&m);  // must be set to NULL on failure
  int rc = QLXreadmodel(env, in.c_str(), &m);
  if (rc) {
    RZ_FUZZ_CHECK(m == nullptr, "a failed QLXreadmodel left a model");
    rzfuzz::check_failed_text(rc, QLXgeterrormsg(env), "QLXreadmodel");
    return 0;
  }
  round_trip(m, ".lp");
  round_trip(m, ".mps");
  RZ_FUZZ_CHECK(QLXfreemodel(m) == 0, "QLXfreemodel: %s", QLXgeterrormsg(nullptr));
  return 0;
}
