// Managed state: one instance per type for the life of the process, handed to commands.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>

namespace shell {

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    auto [it, inserted] = items_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) throw std::logic_error("state type registered twice");
  }
  template <class T>
  T& get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) throw std::logic_error("state type not managed");
    return *static_cast<T*>(it->second.get());
  }
  template <class T>
  bool has() const {
    return items_.count(std::type_index(typeid(T))) != 0;
  }

 private:
  // Filled while the application is built, read-only afterwards.
  std::map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace shell
