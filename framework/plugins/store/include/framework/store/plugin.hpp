#pragma once

#include <memory>

#include "framework/app.hpp"
#include "framework/store/store.hpp"

namespace framework::store {

// The key-value store plug-in, named "store": stores are files in the application-data folder,
// every change is sent to pages as "store://change", and every open store is saved at exit.
Plugin plugin();

// The running application's stores; null until the plug-in has been set up.
std::shared_ptr<StoreRegistry> registry(const App& app);

}  // namespace framework::store
