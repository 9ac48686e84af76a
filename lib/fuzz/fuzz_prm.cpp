// Fuzzes the parameter file reader (QLXreadparams, which QLXread of a .prm
// file calls). The input is read into an environment of its own, set back to
// the defaults first. A refused file must leave a text and change no
// parameter (a file applies all or nothing); an accepted one is written with
// QLXwriteparams, and that file must read back into the defaults as the same
// settings (writing them again gives the same text). Inputs that mention
// LogFile are passed over: the log file a parameter file names is opened, and
// a fuzzed name could be any path.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "fuzz_common.h"

namespace {

// The parameters are read into an environment of their own.
QLXenv *prm_env() {
  static QLXenv *e = rzfuzz::new_env();
  return e;
}

// The environment's non-default settings, as QLXwriteparams writes them.
std::string settings(QLXenv *e, const char *name) {
  const std::string file = rzfuzz::scratch_file(name);
  RZ_FUZZ_CHECK(QLXwriteparams(e, file.c_str()) == 0, "QLXwriteparams: %s", QLXgeterrormsg(e));
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool names_log_file(const uint8_t *data, size_t size) {
  static const char word[] = "logfile";
  auto same = [](uint8_t a, char b) { return std::tolower(a) == b; };
  return std::search(data, data + size, word, word + sizeof word - 1, same) != data + size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (names_log_file(data, size)) return 0;
  QLXenv *e = prm_env();
  RZ_FUZZ_CHECK(QLXresetparams(e) == 0, "QLXresetparams: %s", QLXgeterrormsg(e));
  const std::string defaults = settings(e, "defaults.prm");
  const std::string in = rzfuzz::scratch_file("input.prm");
  rzfuzz::put(in, data, size);
  int rc = QLXreadparams(e, in.c_str());
  if (rc) {
    rzfuzz::check_failed_text(rc, QLXgeterrormsg(e), "QLXreadparams");
    RZ_FUZZ_CHECK(settings(e, "after.prm") == defaults, "a refused file changed parameters");
    return 0;
  }
  const std::string read = settings(e, "read.prm");
  RZ_FUZZ_CHECK(QLXresetparams(e) == 0, "QLXresetparams: %s", QLXgeterrormsg(e));
  rc = QLXreadparams(e, rzfuzz::scratch_file("read.prm").c_str());
  RZ_FUZZ_CHECK(rc == 0, "the parameter file written after reading the input does not read back: %d %s", rc,
                QLXgeterrormsg(e));
  RZ_FUZZ_CHECK(settings(e, "again.prm") == read, "the written parameter file reads back as other settings");
  return 0;
}
