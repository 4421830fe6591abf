#pragma once

#include "framework/context.hpp"

namespace tindra {

// Builds the application context from the values compiled in from the configuration folder.
// Fails only when a compiled-in pattern or the version text does not parse.
framework::Result<framework::ApplicationContext> generated_context(
    const framework::AssetTable* assets);

}  // namespace tindra
