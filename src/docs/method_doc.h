// The doc text of a method of a native type's method table.
//
// The host reads a method's text signature from the front of its doc:
// "name(params)\n--\n\n" followed by the doc string proper. The doc strings
// themselves are data (docs/*.h); `with_signature<name, params, doc>` joins
// the three at compile time into static storage, which the method table
// points at.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace rz::docs {

// A string literal as a template argument.
template <std::size_t N>
struct Literal {
  char chars[N]{};
  constexpr Literal(const char (&text)[N]) { std::copy_n(text, N, chars); }
};

template <std::size_t... N>
constexpr auto join(const char (&...parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  std::size_t at = 0;
  ((std::copy_n(parts, N - 1, out.begin() + at), at += N - 1), ...);
  return out;
}

template <Literal Name, Literal Params, const auto &Doc>
inline constexpr auto kSigned = join(Name.chars, Params.chars, "\n--\n\n", Doc);

template <Literal Name, Literal Params, const auto &Doc>
constexpr const char *with_signature() {
  return kSigned<Name, Params, Doc>.data();
}

}  // namespace rz::docs
