// The loader's one routine (loader/library.*), compiled into this test:
// the first candidate that opens, has every function of its table and
// passes its checks is kept, its functions callable; a file that does not
// load, lacks a function or fails a check is passed over, and the reason of
// the last one is reported.
#include <dlfcn.h>

#include <string>

#include "check.h"
#include "loader/library.h"

namespace {

// A table of two functions of the C maths library.
struct MathApi {
  double (*cos)(double) = nullptr;
  double (*sqrt)(double) = nullptr;
};
// The same with a function no library has.
struct BadApi {
  double (*cos)(double) = nullptr;
  double (*no_such_function_anywhere)(double) = nullptr;
};

void first_good_candidate_is_kept() {
  MathApi api;
  const qlx::LibFunction functions[] = {QLX_LIB_FUNCTION(api, cos), QLX_LIB_FUNCTION(api, sqrt)};
  qlx::LibrarySpec spec;
  spec.files = {"/no/such/folder/libnothing.so", "libm.so.6"};
  spec.flags = RTLD_NOW | RTLD_LOCAL;
  spec.functions = functions;
  std::string why;
  CHECK_EQ(qlx::open_first(spec, why), std::string("libm.so.6"));
  CHECK(api.cos && api.sqrt);
  if (api.cos && api.sqrt) {
    CHECK_EQ(api.cos(0.0), 1.0);
    CHECK_EQ(api.sqrt(16.0), 4.0);
  }
}

void failures_are_passed_over_with_their_reason() {
  BadApi bad;
  const qlx::LibFunction missing[] = {QLX_LIB_FUNCTION(bad, cos), QLX_LIB_FUNCTION(bad, no_such_function_anywhere)};
  qlx::LibrarySpec spec;
  spec.files = {"libm.so.6"};
  spec.flags = RTLD_NOW | RTLD_LOCAL;
  spec.functions = missing;
  std::string why;
  CHECK_EQ(qlx::open_first(spec, why), std::string());
  CHECK_EQ(why, std::string("libm.so.6 has no function no_such_function_anywhere"));

  spec.files = {"/no/such/folder/libnothing.so"};
  CHECK_EQ(qlx::open_first(spec, why), std::string());
  CHECK(why.rfind("cannot load /no/such/folder/libnothing.so: ", 0) == 0);

  // The checks before opening and after the functions are found.
  MathApi api;
  const qlx::LibFunction functions[] = {QLX_LIB_FUNCTION(api, cos)};
  spec.functions = functions;
  spec.files = {"libm.so.6"};
  spec.before = [](const std::string &path, std::string &why) {
    why = path + " is refused before it is opened";
    return false;
  };
  CHECK_EQ(qlx::open_first(spec, why), std::string());
  CHECK_EQ(why, std::string("libm.so.6 is refused before it is opened"));
  spec.before = nullptr;
  spec.after = [&api](const std::string &path, std::string &why) {
    if (api.cos(0.0) == 1.0) return true;
    why = path + " computes cos wrongly";
    return false;
  };
  CHECK_EQ(qlx::open_first(spec, why), std::string("libm.so.6"));

  // No candidate at all: the caller's reason stays.
  spec.files.clear();
  why = "not installed";
  CHECK_EQ(qlx::open_first(spec, why), std::string());
  CHECK_EQ(why, std::string("not installed"));
}

void wheel_override_names_one_file() {
  bool overridden = false;
  setenv("RZ_TEST_LOADER_LIBRARY", "/some/file.so", 1);
  auto files = qlx::wheel_library_files({"RZ_TEST_LOADER_LIBRARY", "none", "lib", ".so", nullptr}, overridden);
  CHECK(overridden && files.size() == 1 && files[0] == "/some/file.so");
  setenv("RZ_TEST_LOADER_LIBRARY", "", 1);
  files = qlx::wheel_library_files({"RZ_TEST_LOADER_LIBRARY", "none", "lib", ".so", nullptr}, overridden);
  CHECK(overridden && files.empty());
  files = qlx::wheel_library_files({nullptr, "none", "lib", ".so", nullptr}, overridden);
  CHECK(!overridden && files.empty());
  unsetenv("RZ_TEST_LOADER_LIBRARY");
}

}  // namespace

int main() {
  first_good_candidate_is_kept();
  failures_are_passed_over_with_their_reason();
  wheel_override_names_one_file();
  return check_report("test_loader");
}
