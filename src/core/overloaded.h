// Overloaded: one visitor made of several lambdas, for std::visit over the
// failure variants.
#pragma once

namespace varsmith {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's template
// arguments from its initialisers (clang before 17).
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace varsmith
