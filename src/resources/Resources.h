#pragma once

namespace hark {

// Registers the compiled-in images (banner, update icon). They live in a
// static library, whose registration the linker would otherwise drop; every
// form that shows one calls this first. Safe to call more than once.
void initResources();

} // namespace hark
