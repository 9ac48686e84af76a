// C shell: model files (LP, MPS), attribute files, parameter files through a
// model, and the JSON solution text. The kind of a file follows its name.
// Failed calls leave the model as it was; successful ones keep the stored
// error text (the inner attribute reads may fail on the way).
#include <cstdlib>
#include <cstring>

#include "capi/common.h"
#include "core/forced_unwind.h"
#include "files/formats.h"
#include "files/io.h"

using namespace qlx;
using namespace qlx::files;

namespace {

std::string base_name(const char *filename) {
  std::string s(filename);
  size_t slash = s.find_last_of('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  size_t dot = s.find('.');
  if (dot != std::string::npos && dot > 0) s = s.substr(0, dot);
  return s;
}

const char *kind_word(FileKind k) { return k == FileKind::MPS ? "MPS" : "LP"; }

// Runs `body` in the guard; when it succeeds, the model's error text is left
// as it was before the call (the attribute reads inside may fail on the way).
template <class F>
int guard_keeping_err(Model *m, F &&body) {
  std::string saved;
  int rc = guard(m, [&] {
    saved = m->err;
    return body();
  });
  if (rc == 0) m->err.swap(saved);
  return rc;
}

// The shell of a call that reads or writes a file for a model: the handle
// and run checks, the file name, then `body` as above.
template <class F>
int model_file_call(QLXmodel *model, const char *filename, F &&body) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  if (!filename) return m->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'filename'");
  return guard_keeping_err(m, [&] { return body(m); });
}

}  // namespace

extern "C" {

// Naming the kind of a file copies its name; a name that cannot be copied
// for want of memory is of no known kind.
QLX_API int QLXismodelfile(const char *filename) {
  try {
    return filename && is_model_kind(classify(filename).kind) ? 1 : 0;
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return 0;
  }
}

QLX_API int QLXisattrfile(const char *filename) {
  try {
    return filename && is_attr_kind(classify(filename).kind) ? 1 : 0;
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return 0;
  }
}

QLX_API int QLXreadmodel(QLXenv *env, const char *filename, QLXmodel **modelP) {
  if (modelP) *modelP = nullptr;
  Env *e = live_env(env);
  if (!e) return QLX_ERROR_NULL_ARGUMENT;
  if (!modelP) return e->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'modelP'");
  if (!filename) return e->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'filename'");
  if (!e->started) return e->fail(QLX_ERROR_INVALID_ARGUMENT, "Environment has not been started");
  return hand_out_model(e, modelP, [&](Model *&m) {
    FileName f = classify(filename);
    if (!is_model_kind(f.kind))
      return e->fail(QLX_ERROR_INVALID_ARGUMENT,
                     std::string("Unknown file type for file '") + filename +
                         "' (model files end in .lp, .mps, .qps or .ilp, optionally followed by .gz or .bz2)");
    // A failed read's reason also goes into the log file, where a run's
    // record would otherwise lack it.
    auto failed = [&](int c, const std::string &why) {
      e->log_file_line((why + "\n").c_str());
      return e->fail(c, why);
    };
    std::string data, err;
    if (int c = read_file(filename, f.pack, data, err)) return failed(c, err);
    FileModel fm;
    int c = f.kind == FileKind::MPS ? read_mps(data, fm, err) : read_lp(data, fm, err);
    if (c)
      return failed(c, std::string("Error reading ") + kind_word(f.kind) + " file '" + filename + "': " + err);
    std::string().swap(data);
    if (fm.name.empty()) fm.name = base_name(filename);
    m = make_model(*e, env);
    if ((c = install(fm, m, err))) return failed(c, std::string("Error reading file '") + filename + "': " + err);
    return 0;
  });
}

QLX_API int QLXread(QLXmodel *model, const char *filename) {
  return model_file_call(model, filename, [&](Model *m) {
    FileName f = classify(filename);
    if (is_model_kind(f.kind))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Model files are read with QLXreadmodel");
    if (f.kind == FileKind::PRM) {
      if (f.pack != Pack::None)
        return m->fail(QLX_ERROR_NOT_SUPPORTED, "Parameter files cannot be compressed");
      int c = QLXreadparams(m->envh, filename);
      return c ? m->fail(c, m->env()->err) : 0;
    }
    if (f.kind == FileKind::Unknown || f.kind == FileKind::JSON)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                     std::string("Cannot read file '") + filename +
                         "': read .sol, .mst, .hnt, .bas, .ord or .prm files into a model");
    std::string data, err;
    if (int c = read_file(filename, f.pack, data, err)) return m->fail(c, err);
    if (int c = read_attr(m, f.kind, data, err))
      return m->fail(c, std::string("Error reading file '") + filename + "': " + err);
    return 0;
  });
}

QLX_API int QLXwrite(QLXmodel *model, const char *filename) {
  return model_file_call(model, filename, [&](Model *m) {
    FileName f = classify(filename);
    std::string out, err;
    Renamed renamed;
    int c = 0;
    switch (f.kind) {
      case FileKind::Unknown:
        return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                       std::string("Unknown file type for file '") + filename + "'");
      case FileKind::PRM:
        if (f.pack != Pack::None)
          return m->fail(QLX_ERROR_NOT_SUPPORTED, "Parameter files cannot be compressed");
        c = QLXwriteparams(m->envh, filename);
        return c ? m->fail(c, m->env()->err) : 0;
      case FileKind::ILP:
        c = write_ilp(m, out, err, &renamed);
        break;
      case FileKind::LP:
        c = write_lp(m, out, err, &renamed);
        break;
      case FileKind::MPS:
        c = write_mps(m, out, err, &renamed);
        break;
      default:
        c = write_attr(m, f.kind, out, err);
        break;
    }
    if (c) return m->fail(c, std::string("Cannot write file '") + filename + "': " + err);
    if ((c = write_file(filename, f.pack, out, err))) return m->fail(c, err);
    // One line per file for the names that were replaced (FORMATS.md, Names).
    if (renamed.count)
      m->env()->log_line(("Warning: " + std::to_string(renamed.count) +
                          (renamed.count == 1 ? " name" : " names") + " written to '" + filename +
                          "' as generated ones (first: " + renamed.first + "): the " + kind_word(f.kind) +
                          " format cannot carry them, or an earlier element has the same name\n")
                             .c_str());
    return 0;
  });
}

QLX_API int QLXgetjsonsolution(QLXmodel *model, char **jsonsolP) {
  if (jsonsolP) *jsonsolP = nullptr;
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (!jsonsolP) return m->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'jsonsolP'");
  if (int rc = busy(m)) return rc;
  char *buf = nullptr;
  int rc = guard_keeping_err(m, [&] {
    std::string out, err;
    if (int c = json_solution(m, out, err)) return m->fail(c, err);
    buf = static_cast<char *>(std::malloc(out.size() + 1));
    if (!buf) return m->fail(QLX_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return 0;
  });
  if (rc == 0) *jsonsolP = buf;
  return rc;
}

QLX_API void QLXfree(void *ptr) { std::free(ptr); }

}  // extern "C"
