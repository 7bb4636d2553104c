// Reaching an object from nng's callbacks without a dangling pointer.
//
// nng hands a callback the void* it was registered with, and may run it
// after its owner has gone: a socket closed in the background (see
// CloseSocketLater) still reports the removal of its connections. Owners
// therefore register a shared state here and give nng the key; a callback
// finds the state by the key, or nothing once the owner removed it.

#ifndef LIBWYX_TRANSPORT_CALLBACK_REGISTRY_H_
#define LIBWYX_TRANSPORT_CALLBACK_REGISTRY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace libwyx {

template <typename State>
class CallbackRegistry {
 public:
  // One registry per state type, never destroyed: nng's threads may still
  // call back while the process exits.
  static CallbackRegistry& Get() {
    static auto* const registry = new CallbackRegistry;
    return *registry;
  }

  // The key to hand to nng as the callback's argument.
  void* Add(const std::shared_ptr<State>& state) {
    std::lock_guard<std::mutex> lock(mu_);
    states_.emplace(++last_key_, state);
    return reinterpret_cast<void*>(last_key_);
  }
  // Null once the state was removed or has gone.
  std::shared_ptr<State> Find(void* key) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = states_.find(reinterpret_cast<uintptr_t>(key));
    return it == states_.end() ? nullptr : it->second.lock();
  }
  void Remove(void* key) {
    std::lock_guard<std::mutex> lock(mu_);
    states_.erase(reinterpret_cast<uintptr_t>(key));
  }

 private:
  CallbackRegistry() = default;

  std::mutex mu_;
  uintptr_t last_key_ = 0;
  std::map<uintptr_t, std::weak_ptr<State>> states_;
};

}  // namespace libwyx

#endif  // LIBWYX_TRANSPORT_CALLBACK_REGISTRY_H_
