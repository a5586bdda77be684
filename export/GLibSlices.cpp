// GLib before 2.76 hands out its small objects (every GMime object has
// some) from a slice allocator whose threads trade freed pieces through one
// shared lock. With several workers composing at once that lock and its
// bookkeeping took about 8% of a save run's processor time (10k-message
// store to MBOX on 8 cores). GLib 2.76 dropped the allocator for plain malloc,
// which the C library already shares out per thread; older GLibs are asked
// to do the same.
//
// The setting only counts before GLib's own start-up code makes its first
// slice, which is before main. So it is made from the program's
// pre-initialisation list, which the loader runs before any library's
// initialisers. Linked into every program with a save run (see CMakeLists).
#include <glib.h>

namespace {

void UseMallocForGLibSlices(int, char**, char**)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kUseMallocForGLibSlices)(int, char**, char**) =
    UseMallocForGLibSlices;

} // namespace
