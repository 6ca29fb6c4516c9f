// A plug-in library with a CallFunc export for the program-list tests: each call appends
// "function|count|arg1|arg2|..." to the file NDX_CALLFUNC_LOG names. Its one class is a
// small plug-in for the host's tests: three rows (real indexes 0, 10, 20) whose values are
// "row<real>:<name>", page values "page:<name>", a feed value call that always fails, and
// the services object it was given kept for the test.
#include <cstdint>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "ndxplugin/plugin.h"
#include "plat/com/module.h"

namespace {

ndx::INDXServices* g_services = nullptr;
int32_t g_id = 0;

using plat::HResult;
using plat::S_OK;

class CQuietPlugin final : public plat::AutoObject<CQuietPlugin, ndx::INDXPlugin> {
public:
    HResult RegisterNDXPlugin(std::string*, std::string*, std::string*, std::string*, std::string*, float*) override {
        return S_OK;
    }
    HResult InitPlugin(int32_t id, ndx::INDXServices* s) override {
        g_services = s;
        g_id = id;
        return S_OK;
    }
    HResult TermPlugin() override {
        g_services = nullptr;
        return S_OK;
    }
    HResult InitData() override { return S_OK; }
    HResult ClearData() override { return S_OK; }
    HResult GetDataCount(int32_t* n) override {
        if (n) *n = 3;
        return S_OK;
    }
    HResult GetDataValue(int32_t i, const std::string& name, std::string* v) override {
        if (v) *v = (i < 0 ? std::string("page:") : "row" + std::to_string(i) + ":") + name;
        return S_OK;
    }
    HResult GetDataRealIndex(int32_t i, int32_t* r) override {
        if (r) *r = i * 10;
        return S_OK;
    }
    HResult OnKey(int32_t, plat::VariantBool*) override { return S_OK; }
    HResult OnCommand(const std::string&, plat::VariantBool*) override { return S_OK; }
    HResult OnSelChanged(int32_t, plat::VariantBool*) override { return S_OK; }
    HResult ClearSelected() override { return S_OK; }
    HResult IsSelected(int32_t, plat::VariantBool*) override { return S_OK; }
    HResult AddToSelected(int32_t) override { return S_OK; }
    HResult RemoveFromSelected(int32_t) override { return S_OK; }
    HResult ChangePickList(const std::string&, const std::string&) override { return S_OK; }
    HResult GetPickListId(const std::string&, std::string*) override { return S_OK; }
    HResult UpdateFeedData(const std::string&, int32_t) override { return S_OK; }
    HResult ClearFeedData(const std::string&) override { return S_OK; }
    HResult GetFeedValue(const std::string&, const std::string&, std::string*) override { return plat::E_FAIL; }
    HResult ConfigPlugin(ndx::INDXServices*) override { return S_OK; }
};

plat::DispatchRef createQuiet() { return plat::makeObject<CQuietPlugin>(); }

const plat::ModuleInfo& moduleInfo() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        plat::ClassInfo c;
        c.clsid = "{5B0E3C1A-7D2F-4E8B-9A61-2C4D8E0F1A37}";
        c.progId = "NdxTest.QuietPlugin";
        c.create = &createQuiet;
        m.classes.push_back(c);
        return m;
    }();
    return info;
}

} // namespace

NDX_COM_MODULE(moduleInfo)

extern "C" __attribute__((visibility("default"))) void CallFunc(const char* function, char** args, int32_t count) {
    const char* path = std::getenv("NDX_CALLFUNC_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    std::fprintf(f, "%s|%d", function ? function : "(null)", count);
    for (int32_t i = 0; i < count; ++i) std::fprintf(f, "|%s", args && args[i] ? args[i] : "(null)");
    std::fprintf(f, "\n");
    std::fclose(f);
}

// The services object and plug-in number of the last InitPlugin (null after TermPlugin).
extern "C" __attribute__((visibility("default"))) ndx::INDXServices* QuietServices(int32_t* id) {
    if (id) *id = g_id;
    return g_services;
}

namespace {
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
    const char* path = std::getenv("NDX_CALLFUNC_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}
}  // namespace

// A module library's functions for the event actions: "SetLevel|level|room" and "Ping".
extern "C" __attribute__((visibility("default"))) void SetLevel(int32_t level, const char* room) {
    LogLine("SetLevel|%d|%s", level, room ? room : "(null)");
}
extern "C" __attribute__((visibility("default"))) void Ping() { LogLine("Ping"); }

// A plug-in's event export: "CallEvent|function|count|value|...".
extern "C" __attribute__((visibility("default"))) void CallEvent(const char* function, char** values, int32_t count) {
    std::string line = std::string("CallEvent|") + (function ? function : "(null)") + "|" + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) line += std::string("|") + (values && values[i] ? values[i] : "(null)");
    LogLine("%s", line.c_str());
}
