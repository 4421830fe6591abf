#pragma once

// The page commands that local pages call, and the download progress event.
#include "command/download_file.hpp"
#include "command/download_progress.hpp"
#include "command/local_queries.hpp"
#include "command/open_url.hpp"
#include "command/run_command.hpp"
