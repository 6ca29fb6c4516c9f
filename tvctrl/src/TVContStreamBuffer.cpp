// The stream buffer of timeshifting: its sink and source, and its folder and size in the
// buffer's registry configuration.
#include <algorithm>

#include "plat/base/text.h"
#include "plat/media/streambuffer.h"
#include "plat/registry/registry.h"
#include "TVCont.h"

namespace {

constexpr const char* kSbeKey = "SOFTWARE\\KetTV\\SBE";
constexpr int32_t kMinBackingFiles = 8;
constexpr int32_t kMaxBackingFiles = 95;

} // namespace

bool CTVCont::InitStreamBuffer() {
    static const char* const kFn = "CTVCont::InitStreamBuffer";
    plat::StreamBufferConfig config = plat::loadStreamBufferConfig();
    const std::string folder = plat::trim(m_sSBEPath);
    if (!folder.empty()) config.folder = folder;

    // Whole minutes per backing file; a file shorter than a minute counts as one.
    const int32_t perFile = std::max(1, config.fileSeconds / 60);
    int32_t size = m_nSBESize < perFile ? 2 * perFile : m_nSBESize;
    const int32_t files = std::clamp(size / perFile, kMinBackingFiles, kMaxBackingFiles);
    size = perFile * files;
    config.minFiles = files;
    config.maxFiles = files + 4;

    plat::Ref<plat::Filter> sink;
    try {
        sink = plat::createStreamBufferSink(config);
    } catch (...) {
        sink = nullptr;
    }
    if (!sink) {
        // Nothing is written: the settings and the buffer's key stay as they were.
        TraceStep(kFn, 0, "Cannot create the stream buffer sink");
        return false;
    }
    if (std::optional<plat::RegKey> key = plat::RegKey::create(plat::Hive::CurrentUser, kSbeKey)) {
        if (!folder.empty()) key->setString("Folder", folder);
        key->setDword("MinBackingFiles", uint32_t(config.minFiles));
        key->setDword("MaxBackingFiles", uint32_t(config.maxFiles));
    }
    if (folder.empty()) m_sSBEPath = config.folder;
    m_nSBESize = size;
    m_pStreamBufferSink = sink;
    m_pStreamBufferSource = plat::createStreamBufferSource(sink);
    // No stream analyser is needed: the buffer indexes its data by time as it writes.
    m_pMPEGAnalyzer = nullptr;
    m_pStreamBufferSinkCtrl = plat::queryInterface<plat::StreamBufferSinkControl>(m_pStreamBufferSink);
    m_pStreamBufferSourceCtrl = m_pStreamBufferSource ? plat::Ref<plat::Object>(m_pStreamBufferSource.get()) : nullptr;
    m_pStreamSeeking = plat::queryInterface<plat::StreamBufferSeeking>(m_pStreamBufferSource);
    return true;
}
