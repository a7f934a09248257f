#pragma once
// Functions of a library loaded with dlopen when first used (libcurl,
// libmodbus, libcrypto): a library a session may never need is not loaded at
// every start.

#include <dlfcn.h>

#include <string>

namespace tessora {

// Looks up `name` in the loaded `library` and stores it in `function`. False
// when the library has no such symbol; then `error` says so, unless it
// already holds the first missing symbol.
template <typename F>
bool Resolve_Symbol(void* library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (!function && error.empty()) error = std::string("symbol ") + name + " missing";
  return function != nullptr;
}

}  // namespace tessora
