#pragma once
// The updater's checks, free of any event loop: the release manifest, version order, minisign
// signatures and the final replacement of the executable.
#include "services/minisign.hpp"
#include "services/update_install.hpp"
#include "services/update_manifest.hpp"
