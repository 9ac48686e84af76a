// Writes the seed corpora of the fuzz targets from files the library itself
// writes: each model file of the data folder (tests/data/models) and each
// hand-written seed model (lib/fuzz/seeds/lp, .../mps) is read and written in
// both formats, the LPs among them are solved for solution and basis files,
// the attribute model of the attribute targets is written with a start,
// hints, priorities, a solution and a basis, a parameter file is written
// with settings of every type, and a batch request of the attribute model is
// solved in a store whose files become the batch seed.
//
//   make_seeds <data folder> <seed folder> <corpus folder>
//
// Makes <corpus folder>/<target>/ for lp, mps, sol, mst, hnt, bas, ord, prm
// and batch; a file that cannot be written or read fails the run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz_common.h"

namespace fs = std::filesystem;

namespace {

std::string corpus;
int written = 0;

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes `m` as <corpus>/<target>/<stem><suffix>; `must` makes a refusal fatal.
void write(QLXmodel *m, const char *target, const std::string &stem, const char *suffix, bool must = true) {
  fs::create_directories(fs::path(corpus) / target);
  const std::string file = (fs::path(corpus) / target / (stem + suffix)).string();
  int rc = QLXwrite(m, file.c_str());
  RZ_FUZZ_CHECK(rc == 0 || !must, "writing %s: %d %s", file.c_str(), rc, QLXgetmerrormsg(m));
  written += rc == 0;
}

void check(QLXmodel *m, int rc, const char *what) {
  RZ_FUZZ_CHECK(rc == 0, "%s: %d %s", what, rc, QLXgetmerrormsg(m));
}

// A model file: written in both formats; an LP without integers is solved
// for a solution and a basis.
void model_seeds(const fs::path &file) {
  QLXmodel *m = nullptr;
  int rc = QLXreadmodel(rzfuzz::env(), file.string().c_str(), &m);
  RZ_FUZZ_CHECK(rc == 0, "reading %s: %d %s", file.string().c_str(), rc, QLXgeterrormsg(rzfuzz::env()));
  // afiro.mps gives afiro-mps.lp, afiro-mps.mps, ...
  const std::string stem = file.stem().string() + "-" + file.extension().string().substr(1);
  write(m, "lp", stem, ".lp");
  write(m, "mps", stem, ".mps", false);  // MPS cannot carry every kind of element
  int ismip = 1, numq = 0, numgen = 0, numsos = 0;
  QLXgetintattr(m, "IsMIP", &ismip);
  QLXgetintattr(m, "NumQConstrs", &numq), QLXgetintattr(m, "NumGenConstrs", &numgen);
  QLXgetintattr(m, "NumSOS", &numsos);
  if (!ismip && !numq && !numgen && !numsos) {
    check(m, QLXoptimize(m), "solving");
    write(m, "sol", stem, ".sol");
    write(m, "bas", stem, ".bas");
    write(m, "mst", stem, ".mst");
  }
  QLXfreemodel(m);
}

// The attribute targets' own model, with every value the files carry.
void attr_seeds() {
  QLXmodel *m = rzfuzz::attr_model(rzfuzz::env());
  int ind[] = {0, 1, 2, 3};
  double start[] = {1, 0.5, 1e-7, 1}, hint[] = {4, -0, 1e100, 0};
  int pri[] = {1, -2, 2147483647, 0}, bpri[] = {3, 0, -1, 10};
  check(m, QLXsetdblattrlist(m, "Start", 4, ind, start), "Start");
  check(m, QLXsetdblattrlist(m, "VarHintVal", 4, ind, hint), "VarHintVal");
  check(m, QLXsetintattrlist(m, "VarHintPri", 4, ind, pri), "VarHintPri");
  check(m, QLXsetintattrlist(m, "BranchPriority", 4, ind, bpri), "BranchPriority");
  write(m, "mst", "start", ".mst");
  write(m, "hnt", "hints", ".hnt");
  write(m, "ord", "priorities", ".ord");
  // Its LP relaxation, for a solution and a basis.
  check(m, QLXsetcharattrelement(m, "VType", 3, 'C'), "VType");
  check(m, QLXoptimize(m), "solving the attribute model");
  write(m, "sol", "attr", ".sol");
  write(m, "mst", "attr", ".mst");
  write(m, "bas", "attr", ".bas");
  QLXfreemodel(m);
}

void prm_seeds() {
  QLXenv *e = rzfuzz::env();
  int rc = QLXsetdblparam(e, "TimeLimit", 100) || QLXsetdblparam(e, "MIPGap", 1e-5) ||
           QLXsetdblparam(e, "Cutoff", -1e100) || QLXsetdblparam(e, "FeasibilityTol", 1.5e-7) ||
           QLXsetintparam(e, "Threads", 2) || QLXsetintparam(e, "JSONSolDetail", 1) ||
           QLXsetstrparam(e, "NodefileDir", "/tmp/some dir");
  RZ_FUZZ_CHECK(rc == 0, "setting parameters: %s", QLXgeterrormsg(e));
  fs::create_directories(fs::path(corpus) / "prm");
  const std::string file = (fs::path(corpus) / "prm" / "written.prm").string();
  RZ_FUZZ_CHECK(QLXwriteparams(e, file.c_str()) == 0, "writing %s: %s", file.c_str(), QLXgeterrormsg(e));
  RZ_FUZZ_CHECK(QLXresetparams(e) == 0 && QLXsetintparam(e, "OutputFlag", 0) == 0, "resetting: %s",
                QLXgeterrormsg(e));
  ++written;
}

// A completed request of the attribute model: its status, a NUL byte and its
// JSON solution, as fuzz_batch takes them.
void batch_seeds() {
  QLXmodel *m = rzfuzz::attr_model(rzfuzz::env());
  const fs::path store = rzfuzz::scratch_file("seedstore");
  const std::string mgr = "file:" + store.string();
  check(m, QLXsetstrparam(QLXgetenv(m), "CSManager", mgr.c_str()), "CSManager");
  check(m, QLXsetintparam(QLXgetenv(m), "JSONSolDetail", 1), "JSONSolDetail");
  check(m, QLXsetstrattrelement(m, "VTag", 0, "x"), "VTag");
  check(m, QLXsetstrattrelement(m, "VTag", 2, "y\"1\""), "VTag");
  check(m, QLXsetstrattrelement(m, "CTag", 0, "c0"), "CTag");
  char id[QLX_MAX_STRLEN];
  check(m, QLXoptimizebatch(m, id), "QLXoptimizebatch");
  std::string seed = slurp(store / id / "status");
  seed += '\0';
  seed += slurp(store / id / "solution.json");
  fs::create_directories(fs::path(corpus) / "batch");
  rzfuzz::put((fs::path(corpus) / "batch" / "completed").string(), seed);
  rzfuzz::put((fs::path(corpus) / "batch" / "failed").string(), std::string("4\n10005\nNo solution\n"));
  written += 2;
  QLXfreemodel(m);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_seeds <data folder> <seed folder> <corpus folder>\n");
    return 2;
  }
  corpus = argv[3];
  std::vector<fs::path> models;
  for (const fs::path dir : {fs::path(argv[1]), fs::path(argv[2]) / "lp", fs::path(argv[2]) / "mps"})
    for (const auto &entry : fs::directory_iterator(dir)) {
      std::string ext = entry.path().extension().string();
      if (ext == ".lp" || ext == ".mps") models.push_back(entry.path());
    }
  std::sort(models.begin(), models.end());
  for (const fs::path &file : models) model_seeds(file);
  attr_seeds();
  prm_seeds();
  batch_seeds();
  std::printf("make_seeds: %d seed files in %s\n", written, corpus.c_str());
  return 0;
}
