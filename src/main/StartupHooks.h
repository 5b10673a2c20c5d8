#pragma once

namespace qalder {

/// Hands the lower layers what only higher ones can make: the Control's script host, the
/// resource pools' and object factories' file loaders, the scenes' physics worlds and the
/// locator copies of model blueprints. Once at start-up, before any of those is made.
void installStartupHooks();

} // namespace qalder
