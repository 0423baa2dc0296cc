// Defaults for the sanitizers in tests that run GLib, GStreamer and libsoup code.
//
// GLib allocates a few blocks from its library constructor that it keeps for the life of the
// process; they are not ours to free. The libraries themselves are not built for the thread
// checker, so their own locking is invisible to it: their memory accesses are left out rather
// than reported as races, while every access from our code is still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
