#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

#include "framework/result.hpp"
#include "framework/text.hpp"

namespace framework {

// Native objects a page holds by number (images, open files, stores, menus, tray icons, HTTP
// responses), one table per web view. A page refers to an entry by its id; closing the entry or
// leaving the page drops the table's reference, and the object goes once nobody else holds it.
// Safe to use from any thread.
class ResourceTable {
 public:
  using Id = std::uint32_t;

  template <class T>
  Id add(std::shared_ptr<T> value) {
    return add_any(typeid(T), std::move(value));
  }

  // The entry `id` if it holds a T; otherwise the error text a page receives.
  template <class T>
  Result<std::shared_ptr<T>> get(Id id) const {
    auto any = get_any(id, typeid(T));
    if (!any) return fail(any.error());
    return std::static_pointer_cast<T>(*any);
  }

  Result<void> close(Id id);
  void clear();
  std::size_t size() const;

 private:
  Id add_any(std::type_index type, std::shared_ptr<void> value);
  Result<std::shared_ptr<void>> get_any(Id id, std::type_index type) const;

  mutable std::mutex mutex_;
  std::map<Id, std::pair<std::type_index, std::shared_ptr<void>>> entries_;
  Id next_id_ = 1;
};

}  // namespace framework
