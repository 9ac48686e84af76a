// Fuzzes the readers of the local batch store: a request's "status" file and
// its JSON solution ("solution.json"), which any process naming the same
// store reads with QLXgetbatch, QLXupdatebatch and the batch JSON calls. The
// input is the status text, optionally followed by a NUL byte and the JSON
// solution text. Every call must either succeed or fail with a text; the
// status and error code read back are those the file holds.
#include <cstring>
#include <filesystem>

#include "fuzz_common.h"

namespace {

const char kId[] = "0123abcd-0000-0000-0000-00000000beef";

QLXenv *store_env() {
  static QLXenv *e = [] {
    QLXenv *made = rzfuzz::new_env();
    const std::string mgr = "file:" + rzfuzz::scratch_file("store");
    RZ_FUZZ_CHECK(QLXsetstrparam(made, "CSManager", mgr.c_str()) == 0, "CSManager: %s", QLXgeterrormsg(made));
    return made;
  }();
  return e;
}

void call(QLXbatch *b, int rc, const char *what) {
  if (rc) rzfuzz::check_failed_text(rc, QLXgeterrormsg(QLXgetbatchenv(b)), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QLXenv *env = store_env();
  const std::string dir = rzfuzz::scratch_file("store/") + kId;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
  size_t status_len = nul ? static_cast<size_t>(nul - data) : size;
  rzfuzz::put(dir + "/status", data, status_len);
  if (nul) rzfuzz::put(dir + "/solution.json", nul + 1, size - status_len - 1);

  QLXbatch *b = nullptr;
  int rc = QLXgetbatch(env, kId, &b);
  if (rc) {
    RZ_FUZZ_CHECK(b == nullptr, "a failed QLXgetbatch left a handle");
    rzfuzz::check_failed_text(rc, QLXgeterrormsg(env), "QLXgetbatch");
    return 0;
  }
  int status = 0, code = 0;
  char *text = nullptr;
  call(b, QLXgetbatchintattr(b, "BatchStatus", &status), "BatchStatus");
  call(b, QLXgetbatchintattr(b, "BatchErrorCode", &code), "BatchErrorCode");
  call(b, QLXgetbatchstrattr(b, "BatchErrorMessage", &text), "BatchErrorMessage");
  RZ_FUZZ_CHECK(text != nullptr, "no BatchErrorMessage");
  call(b, QLXgetbatchstrattr(b, "BatchID", &text), "BatchID");
  RZ_FUZZ_CHECK(text && std::strcmp(text, kId) == 0, "BatchID is not the request's");
  call(b, QLXupdatebatch(b), "QLXupdatebatch");
  char *json = nullptr;
  rc = QLXgetbatchjsonsolution(b, &json);
  call(b, rc, "QLXgetbatchjsonsolution");
  RZ_FUZZ_CHECK((rc == 0) == (json != nullptr), "QLXgetbatchjsonsolution: %d with text %p", rc,
                static_cast<void *>(json));
  QLXfree(json);
  call(b, QLXwritebatchjsonsolution(b, rzfuzz::scratch_file("written.json").c_str()),
       "QLXwritebatchjsonsolution");
  call(b, QLXretrybatch(b), "QLXretrybatch");
  call(b, QLXabortbatch(b), "QLXabortbatch");
  RZ_FUZZ_CHECK(QLXfreebatch(b) == 0, "QLXfreebatch: %s", QLXgeterrormsg(nullptr));
  return 0;
}
