#pragma once
// Functions of a library loaded with dlopen when first used (libcurl,
// libmodbus, libcrypto): a library a session may never need is not loaded at
// every start.

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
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

// The functions of one loaded library (`Api`: a struct of function pointers),
// or why they cannot be used.
template <typename Api>
struct Loaded_Api {
  Api api{};
  std::string error;  // empty when `api` is usable
};

// Loads `library` and fills an `Api` with `resolve(handle, api, error)`, which
// calls Resolve_Symbol for each function and may run the library's own set-up.
// This happens once per process for each library name and `Api`, safe from
// any thread; the library is never closed, since its functions may be called
// until the process ends. A failure's reason starts with the library's name:
// dlerror's own text, or "<library>: <what resolve said>". `on_failure`, when
// given, hears that reason once, at the first load.
template <typename Api, typename Resolve>
const Loaded_Api<Api>& Load_Library_Once(const std::string& library, Resolve resolve,
                                         void (*on_failure)(const std::string& reason) = nullptr) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<Loaded_Api<Api>>> loaded;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<Loaded_Api<Api>>& slot = loaded[library];
  if (!slot) {
    slot = std::make_unique<Loaded_Api<Api>>();
    if (void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      resolve(handle, slot->api, slot->error);
      if (!slot->error.empty()) slot->error = library + ": " + slot->error;
    } else {
      const char* why = dlerror();
      slot->error = why ? why : library + ": cannot be loaded";
    }
    if (!slot->error.empty() && on_failure) on_failure(slot->error);
  }
  return *slot;
}

}  // namespace tessora
