/*
 * Exercises components that live in a shared library and run inside the calling process. One test
 * goes through the registry: the library registers itself, objects are created by ProgID, and the
 * entries are removed again. Another loads a library by path and follows what keeps it in memory,
 * namely living objects and server locks. The last two cover load failures and a call from a
 * second thread.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "test_iface.h"

using namespace plat;
using namespace comtest;

namespace {

const std::string kComponent = std::string(NDX_TEST_BIN_DIR) + "/com_test_component.so";

bool isLoaded(const std::string& path) {
    // RTLD_NOLOAD only asks whether the library is already there and never loads it. A handle that
    // comes back still counts as a reference, so it has to be closed or the question itself would
    // keep the library loaded.
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

TEST(InProcess, RegisteredComponentIsCreatedByProgId) {
    // The library registers itself through its export, as the configuration program does.
    {
        // The block lets go of this handle before the objects are created, so createInstance has
        // to find the library through the registry.
        Library lib(kComponent);
        ASSERT_TRUE(lib.loaded()) << lib.error();
        auto reg = lib.function<HResult (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);
    }
    std::string clsKey = std::string("CLSID\\") + kComponentClsid;
    auto path = readRegString(Hive::ClassesRoot, clsKey + "\\InprocServer32", "");
    ASSERT_TRUE(path);
    EXPECT_EQ(fileName(*path), "com_test_component.so");
    EXPECT_EQ(readRegString(Hive::ClassesRoot, clsKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // CurVer leads from the ProgID without a version to the one that carries it.
    EXPECT_EQ(readRegString(Hive::ClassesRoot, "NdxTest.Component\\CurVer", ""), "NdxTest.Component.1");

    DispatchRef calc;
    ASSERT_EQ(createInstance(kComponentProgId, &calc), S_OK);
    EXPECT_FALSE(isRemoteObject(calc.get()));
    int32_t sum = 0;
    // Called by id with plain integers: member 1 adds 2 and 3.
    EXPECT_EQ(invokeHelper(calc.get(), 1, InvokeKind::Method, &sum, 2, 3), S_OK);
    EXPECT_EQ(sum, 5);
    std::string name;
    EXPECT_EQ(invokeHelper(calc.get(), 2, InvokeKind::PropertyGet, &name), S_OK);
    EXPECT_EQ(name, "first");
    DispatchRef second;
    // Asks for the second class by its versioned ProgID and allows only the in-process form.
    ASSERT_EQ(createInstance("NdxTest.Component2.1", &second, ClassContext::InProcess), S_OK);
    EXPECT_EQ(call<&ICalc::get_Name>(second, &name), S_OK);
    EXPECT_EQ(name, "second");
    // Both objects are released before the library is unregistered and freeUnusedLibraries runs,
    // since a living object would keep it loaded.
    calc = nullptr;
    second = nullptr;

    auto unreg = [] {
        Library lib(kComponent);
        return lib.function<HResult (*)()>("DllUnregisterServer")();
    };
    EXPECT_EQ(unreg(), S_OK);
    EXPECT_FALSE(keyExists(Hive::ClassesRoot, clsKey));
    EXPECT_EQ(createInstance(kComponentProgId, &calc), REGDB_E_CLASSNOTREG);
    freeUnusedLibraries();
}

TEST(InProcess, PluginLoadedByPathStaysWhileItsObjectsLive) {
    // A copy nobody registered, as a plug-in named only in a list.
    std::string plugin = joinPath(ndx::test::home(), "MyPlugin.so");
    // The copy is a file of its own, so isLoaded answers for it regardless of whether the other
    // tests have the original loaded.
    ASSERT_TRUE(copyFile(kComponent, plugin));
    ASSERT_FALSE(isLoaded(plugin));

    Ref<ComLibrary> lib;
    ASSERT_EQ(loadComLibrary(plugin, &lib), S_OK);
    ASSERT_TRUE(lib->moduleInfo());
    EXPECT_EQ(lib->moduleInfo()->classes.front().clsid, kComponentClsid);

    // No class id: the library's first class.
    DispatchRef first;
    ASSERT_EQ(lib->createInstance(nullptr, &first), S_OK);
    std::string name;
    EXPECT_EQ(invokeHelper(first.get(), 2, InvokeKind::PropertyGet, &name), S_OK);
    EXPECT_EQ(name, "first");
    Guid other = *Guid::parse(kComponentClsid2);
    DispatchRef second;
    ASSERT_EQ(lib->createInstance(&other, &second), S_OK);
    Guid none = *Guid::parse("{00000000-1111-2222-3333-444444444444}");
    DispatchRef nothing;
    EXPECT_EQ(lib->createInstance(&none, &nothing), CLASS_E_CLASSNOTAVAILABLE);

    // A class object locked by the host keeps the library too.
    Ref<ClassFactory> factory;
    ASSERT_EQ(lib->getClassObject(nullptr, &factory), S_OK);
    // The lock outlasts the factory released on the next line. From here two things hold the
    // library: the object in first and this lock.
    EXPECT_EQ(factory->lockServer(true), S_OK);
    factory = nullptr;
    second = nullptr;
    EXPECT_FALSE(lib->canUnloadNow());

    // Gives up the host's reference while first still lives. The sweep that follows must leave the
    // library mapped, or the call to Add below would run into code that is gone.
    lib = nullptr;  // the host lets go of the library while an object still lives
    freeUnusedLibraries();
    EXPECT_TRUE(isLoaded(plugin));
    int32_t sum = 0;
    EXPECT_EQ(call<&ICalc::Add>(first, 20, 22, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // The last object is gone, so the lock alone keeps the library through the next sweep.
    first = nullptr;
    freeUnusedLibraries();
    EXPECT_TRUE(isLoaded(plugin)) << "still locked";

    ASSERT_EQ(loadComLibrary(plugin, &lib), S_OK);
    ASSERT_EQ(lib->getClassObject(nullptr, &factory), S_OK);
    // A different factory object takes back the lock set earlier, so the lock is counted for the
    // library and not for one factory.
    factory->lockServer(false);
    factory = nullptr;
    EXPECT_TRUE(lib->canUnloadNow());
    // Dropping the reference comes before the sweep, and only after both is the library expected
    // to be out of memory.
    lib = nullptr;
    freeUnusedLibraries();
    EXPECT_FALSE(isLoaded(plugin));
}

TEST(InProcess, MissingLibraryOrExports) {
    Ref<ComLibrary> lib;
    EXPECT_EQ(loadComLibrary(joinPath(ndx::test::home(), "none.so"), &lib), CO_E_APPNOTFOUND);
    // A shared library without the factory export is no component.
    std::string libc = "libm.so.6";
    // The bare name is left to the system's loader to find. The library loads, so the status
    // differs from that of a missing file.
    EXPECT_EQ(loadComLibrary(libc, &lib), CLASS_E_CLASSNOTAVAILABLE);
}

// A direct call from another thread of the same process is allowed.
TEST(InProcess, LocalObjectsMayBeCalledFromAnyThread) {
    Ref<ComLibrary> lib;
    ASSERT_EQ(loadComLibrary(kComponent, &lib), S_OK);
    DispatchRef calc;
    ASSERT_EQ(lib->createInstance(nullptr, &calc), S_OK);
    int32_t sum = 0;
    // The thread uses calc and sum by reference, so it has to be joined before sum is read and
    // before either goes out of scope.
    std::thread t([&] { call<&ICalc::Add>(calc, 1, 1, &sum); });
    t.join();
    EXPECT_EQ(sum, 2);
}

} // namespace
