// Built into every test program that links ekm_test_support, in sanitizer builds only.
//
// OpenSSL keeps its error queue and random generators per thread and frees them when the thread
// ends. cpprestsdk's thread pool runs every HTTPS exchange and lives until the process is gone,
// so that state is still allocated when LeakSanitizer looks at exit. libcrypto and libssl have no
// frame pointers, so the fast unwinder stops inside them and a suppression can only name the
// libraries themselves.

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n"
           "leak:libssl.so\n";
}
