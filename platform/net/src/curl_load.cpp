// The transfer library (libcurl), loaded by the first HTTP transfer instead of with every
// program that links this library. libcurl brings two dozen libraries of its own (TLS,
// Kerberos, LDAP, SSH, IDN ...), a fifth of the relocations a suite program does as it
// starts and about 75 ms of processor time a start, while most processes never make a
// request.
//
// The functions http.cpp calls are defined here under libcurl's own names, hidden inside
// this library: each calls libcurl's function of that name, looked up once. Without the
// library every transfer fails to start (curl_easy_init gives no handle).
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#ifndef NDX_CURL_LIBRARY
#define NDX_CURL_LIBRARY "libcurl.so.4"
#endif

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easyPause)(CURL*, int) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiCleanup)(CURLM*) = nullptr;
    CURLMcode (*multiAddHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiPerform)(CURLM*, int*) = nullptr;
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
    CURLMcode (*multiWakeup)(CURLM*) = nullptr;
    CURLMsg* (*multiInfoRead)(CURLM*, int*) = nullptr;
    bool loaded = false;
};

template <typename F>
bool find(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(lib, name));
    return fn != nullptr;
}

Curl load() {
    Curl c;
    // Kept loaded for the rest of the process: transfers may run on any thread.
    void* lib = ::dlopen(NDX_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return c;
    c.loaded = find(lib, "curl_global_init", c.globalInit) && find(lib, "curl_easy_init", c.easyInit) &&
               find(lib, "curl_easy_cleanup", c.easyCleanup) && find(lib, "curl_easy_setopt", c.easySetopt) &&
               find(lib, "curl_easy_getinfo", c.easyGetinfo) && find(lib, "curl_easy_pause", c.easyPause) &&
               find(lib, "curl_easy_strerror", c.easyStrerror) && find(lib, "curl_slist_append", c.slistAppend) &&
               find(lib, "curl_slist_free_all", c.slistFreeAll) && find(lib, "curl_multi_init", c.multiInit) &&
               find(lib, "curl_multi_cleanup", c.multiCleanup) &&
               find(lib, "curl_multi_add_handle", c.multiAddHandle) &&
               find(lib, "curl_multi_remove_handle", c.multiRemoveHandle) &&
               find(lib, "curl_multi_perform", c.multiPerform) && find(lib, "curl_multi_poll", c.multiPoll) &&
               find(lib, "curl_multi_wakeup", c.multiWakeup) && find(lib, "curl_multi_info_read", c.multiInfoRead);
    if (!c.loaded) c = Curl{};
    return c;
}

const Curl& curl() {
    static const Curl c = load();
    return c;
}

}  // namespace

#define NDX_CURL_HIDDEN extern "C" __attribute__((visibility("hidden")))

NDX_CURL_HIDDEN CURLcode curl_global_init(long flags) {
    return curl().loaded ? curl().globalInit(flags) : CURLE_FAILED_INIT;
}

NDX_CURL_HIDDEN CURL* curl_easy_init() { return curl().loaded ? curl().easyInit() : nullptr; }

NDX_CURL_HIDDEN void curl_easy_cleanup(CURL* easy) {
    if (curl().loaded) curl().easyCleanup(easy);
}

// An option's value is a long, an object or function pointer, or a file offset, by the
// option's number; it is passed on as what it is.
NDX_CURL_HIDDEN CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = curl().easySetopt(easy, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = curl().easySetopt(easy, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        rc = curl().easySetopt(easy, option, va_arg(args, void (*)()));
    } else {
#ifdef CURLOPTTYPE_BLOB
        if (option >= CURLOPTTYPE_BLOB)
            rc = curl().easySetopt(easy, option, va_arg(args, void*));
        else
#endif
            rc = curl().easySetopt(easy, option, va_arg(args, curl_off_t));
    }
    va_end(args);
    return rc;
}

// Every piece of information is returned through a pointer.
NDX_CURL_HIDDEN CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode rc = curl().easyGetinfo(easy, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

NDX_CURL_HIDDEN CURLcode curl_easy_pause(CURL* easy, int bitmask) {
    return curl().loaded ? curl().easyPause(easy, bitmask) : CURLE_FAILED_INIT;
}

NDX_CURL_HIDDEN const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easyStrerror(code) : "the transfer library " NDX_CURL_LIBRARY " could not be loaded";
}

NDX_CURL_HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded ? curl().slistAppend(list, text) : nullptr;
}

NDX_CURL_HIDDEN void curl_slist_free_all(curl_slist* list) {
    if (curl().loaded) curl().slistFreeAll(list);
}

NDX_CURL_HIDDEN CURLM* curl_multi_init() { return curl().loaded ? curl().multiInit() : nullptr; }

NDX_CURL_HIDDEN CURLMcode curl_multi_cleanup(CURLM* multi) {
    return curl().loaded ? curl().multiCleanup(multi) : CURLM_BAD_HANDLE;
}

NDX_CURL_HIDDEN CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    return curl().loaded ? curl().multiAddHandle(multi, easy) : CURLM_BAD_HANDLE;
}

NDX_CURL_HIDDEN CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    return curl().loaded ? curl().multiRemoveHandle(multi, easy) : CURLM_BAD_HANDLE;
}

NDX_CURL_HIDDEN CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return curl().loaded ? curl().multiPerform(multi, running) : CURLM_BAD_HANDLE;
}

NDX_CURL_HIDDEN CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs,
                                          int* ready) {
    return curl().loaded ? curl().multiPoll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

NDX_CURL_HIDDEN CURLMcode curl_multi_wakeup(CURLM* multi) {
    return curl().loaded ? curl().multiWakeup(multi) : CURLM_BAD_HANDLE;
}

NDX_CURL_HIDDEN CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return curl().loaded ? curl().multiInfoRead(multi, left) : nullptr;
}
