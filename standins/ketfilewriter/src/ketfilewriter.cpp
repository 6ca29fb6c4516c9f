// libketfilewriter: the media layer's file writer under the name "KetFile Writer", and its
// file source under the name "KetFile Reader".
#include "plat/media/source.h"

namespace ketfilewriter {
namespace {

constexpr const char* kClassId = "{5B8E2C14-7A3D-4F61-9E0B-2C4D6A8F1E37}";
constexpr const char* kFilterName = "KetFile Writer";
constexpr const char* kReaderClassId = "{5B8E2C15-7A3D-4F61-9E0B-2C4D6A8F1E37}";
constexpr const char* kReaderName = "KetFile Reader";

plat::DispatchRef makeWriter() {
    plat::Ref<plat::Filter> f;
    if (plat::failed(plat::createFilter(plat::CLSID_FileWriter, &f)) || !f) return nullptr;
    // The writer sits in the live graph before any recording names its file: until then
    // the stream goes nowhere, so the graph runs.
    if (auto* sink = dynamic_cast<plat::FileSinkFilter*>(f.get())) sink->setFileName("/dev/null", nullptr);
    return plat::DispatchRef(new plat::FilterObject(f));
}

// The reader is the layer's file source: it takes its file through the file-source face
// and offers the file's stream on its one output pin.
plat::DispatchRef makeReader() {
    plat::Ref<plat::Filter> f;
    if (plat::failed(plat::createFilter(plat::CLSID_AsyncReader, &f)) || !f) return nullptr;
    return plat::DispatchRef(new plat::FilterObject(f));
}

const plat::ModuleInfo& info() {
    static const plat::ModuleInfo m = [] {
        plat::ModuleInfo i = plat::filterModuleInfo(kClassId, kFilterName, &makeWriter);
        const plat::ModuleInfo reader = plat::filterModuleInfo(kReaderClassId, kReaderName, &makeReader);
        i.classes.insert(i.classes.end(), reader.classes.begin(), reader.classes.end());
        return i;
    }();
    return m;
}

std::vector<plat::FilterRegistration> filters() {
    return {plat::libraryFilter(kClassId, kFilterName, {plat::MediaType(plat::GUID_NULL, plat::GUID_NULL)}, {}),
            plat::libraryFilter(kReaderClassId, kReaderName, {},
                                {plat::MediaType(plat::MEDIATYPE_Stream, plat::GUID_NULL)})};
}

} // namespace
} // namespace ketfilewriter

using ketfilewriter::filters;
using ketfilewriter::info;

#define DllRegisterServer NdxComRegisterServer
#define DllUnregisterServer NdxComUnregisterServer
NDX_COM_MODULE(info)
#undef DllRegisterServer
#undef DllUnregisterServer
NDX_FILTER_REGISTRATION(filters)
