#pragma once

#include <asio/awaitable.hpp>

#include "framework/app.hpp"

namespace tindra::utils::init {

// Builds the main window hidden with the page script, places it, then shows and focuses it.
// Runs on the main thread; any failure ends the process.
asio::awaitable<void> resolve_setup(framework::App app);

}  // namespace tindra::utils::init
