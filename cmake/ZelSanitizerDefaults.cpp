// Options the address sanitizer starts every program of the Sanitize build with; ASAN_OPTIONS
// still sets any of them for a run.
//
// The runtime of this toolchain watches __tls_get_addr to learn where the thread-local blocks of
// libraries loaded with dlopen lie (a deliverable's). It takes a block whose address sits 16 bytes
// into a page for one with the header of an old C library, and reads the two words before it as
// the block's place and size; with today's C library those words belong to the allocator, so the
// leak check at exit scans a range that is no memory at all and dies ("Tracer caught signal 11",
// "LeakSanitizer has encountered a fatal error") after every case has passed. Whether a block
// lands there depends on the run's allocations, down to the length of the build's path. Not
// watching the call leaves those blocks unscanned; the pointers they hold are only borrowed.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
