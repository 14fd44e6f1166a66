// The offscreen platform loads fonts through fontconfig, which keeps its caches until the
// process ends; the leak checker of the sanitizer build would report them as ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
