// Threads ended by pthread_exit() or pthread_cancel() (the interpreter ends
// its threads that way at exit) are unwound by a "forced unwind": not a C++
// exception, but it runs every catch (...) handler on its way and must leave
// each of them again, or the process aborts. Inside a catch (...) handler,
// rethrow_forced_unwind() sends such an unwind on and returns for a C++
// exception, which the handler then deals with.
//
// The exception in flight is a C++ one exactly when std::current_exception()
// holds it; a forced unwind (like any exception of another language) gives
// the empty pointer. A handler for abi::__forced_unwind& would bind its
// reference to no object, which the undefined-behaviour sanitizer rejects.
#pragma once
#include <exception>

namespace rz {

inline void rethrow_forced_unwind() {
  if (!std::current_exception()) throw;
}

}  // namespace rz
