// Live recording: the writer of the graph takes the file while live TV goes on; cards
// without an encoder of their own get a recording branch hung onto the preview graph
// (AVI, Windows Media or MPEG-2) that is taken off again when the recording ends.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/media/asfwriter.h"
#include "plat/media/capture.h"
#include "plat/media/filters.h"
#include "plat/ui/window.h"
#include "TVCont.h"

using plat::FilterState;
using plat::PinDirection;
using plat::Ref;

namespace {

// Where a writer's stream goes while nothing records: the graph keeps running.
constexpr const char* kIdleFile = "/dev/null";
// Error code of message 99 when the recording file cannot be written.
constexpr int32_t kRecordWriteError = 3;
// Capability bit: the capture filter has an MPEG-2 output pin.
constexpr uint32_t kCapMpeg2Capture = 4;

std::string LocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[128] = {};
    std::strftime(text, sizeof text, "%c", &tm);
    return text;
}

bool InGraph(const Ref<plat::Filter>& f, plat::FilterGraph* g) { return f && g && f->graph() == g; }

Ref<plat::Pin> NthPin(plat::Filter* f, PinDirection dir, int n) {
    if (!f) return nullptr;
    for (const Ref<plat::Pin>& p : f->pins())
        if (p->direction() == dir && n-- == 0) return p;
    return nullptr;
}

Ref<plat::Pin> FreePin(plat::Filter* f, PinDirection dir) {
    if (!f) return nullptr;
    for (const Ref<plat::Pin>& p : f->pins())
        if (p->direction() == dir && !p->connectedTo()) return p;
    return nullptr;
}

// A new filter of the same kind in place of one outside the graph.
void Renew(Ref<plat::Filter>& f, plat::FilterGraph* g) {
    if (!f || InGraph(f, g)) return;
    Ref<plat::Filter> fresh;
    if (plat::succeeded(plat::createFilter(f->classId(), &fresh)) && fresh) f = fresh;
}

bool InputConnected(plat::Filter* f) {
    if (!f) return false;
    for (const Ref<plat::Pin>& p : f->pins())
        if (p->direction() == PinDirection::Input && p->connectedTo()) return true;
    return false;
}

// Whether this process still holds the file open.
bool FileOpenHere(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path want = std::filesystem::weakly_canonical(path, ec);
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        std::filesystem::path target = std::filesystem::read_symlink(e.path(), ec2);
        if (!ec2 && (target == want || target == std::filesystem::path(path))) return true;
    }
    return false;
}

// A graph that fell behind the clock (a busy machine) has not yet written all the tuner
// owes up to the moment the recording stops; stopping it then would cut that much off the
// recording's end. The writer is given the time to catch up with that moment (a few seconds
// at most): the file then holds the stream up to it, as it does when the graph keeps up.
void CatchUpWithTheClock(const plat::FileSinkFilter& sink) {
    const int64_t stopAt = plat::clockMilliseconds();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        const int64_t written = sink.writtenUntil();
        if (written < 0 || written >= stopAt) return;
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool WaitFileClosed(const std::string& path, int ms) {
    for (int waited = 0; FileOpenHere(path); waited += 10) {
        if (waited >= ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

Ref<plat::Filter> CTVCont::RecordingWriter() const {
    plat::FilterGraph* g = m_pGraph.get();
    const bool direct = m_bDigitalMode || m_bMPEG2Card || m_bEncodedStream || m_bDVCR;
    Ref<plat::Filter> writer;
    if (m_bDigitalMode) {
        // The second writer takes the whole multiplex from the tee while it records.
        writer = m_pFileWriteFilter;
        if (!writer || !InGraph(m_pTeeFilter2, g) || !plat::queryInterface<plat::FileSinkFilter>(writer)) return nullptr;
        return writer;
    } else if (direct) {
        writer = m_pOutFileFilter;
        if (!InGraph(writer, g) || !InputConnected(writer.get())) writer = m_pFileWriteFilter;
    } else if (m_nRecordingType == 1 && !m_pStreamBufferSink) {
        writer = m_pAsfWriterFilter;
    } else if (m_nRecordingType == 2 && !m_pStreamBufferSink) {
        writer = m_pFileWriteFilter;
    } else {
        writer = m_pOutFileFilter;
    }
    if (!InGraph(writer, g) || !InputConnected(writer.get()) || !plat::queryInterface<plat::FileSinkFilter>(writer))
        return nullptr;
    return writer;
}

bool CTVCont::StartRecording(const char* name) {
    static const char* const kFn = "CTVCont::StartRecording";
    Trace("Starting Recording at %s", LocalTimeText().c_str());
    if (!m_pMediaControl || !m_pGraph) return false;
    const std::string file = name ? name : "";
    if (file.empty()) return false;
    // The writer opens the file inside the running stream, where a failure would stop
    // live TV: the file must be writable before the writer gets it.
    {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            TraceStep(kFn, 0, "Cannot create the recording file");
            m_sLastError = "Cannot create " + file + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
    }
    const bool direct = m_bDigitalMode || m_bMPEG2Card || m_bEncodedStream || m_bDVCR;
    if (!direct) PrepRecordingSoft();
    if (m_bDVCR) stopMedia(0);

    Ref<plat::Filter> writer = RecordingWriter();
    auto sink = plat::queryInterface<plat::FileSinkFilter>(writer);
    m_record.bWriterConnected = false;
    if (sink && m_bDigitalMode && !InputConnected(writer.get())) {
        // The writer is connected for the recording, with the graph stopped.
        m_pMediaControl->stop();
        if (!InGraph(writer, m_pGraph.get())) m_pGraph->addFilter(writer, "File 2");
        if (!Connect(FreePin(m_pTeeFilter2.get(), PinDirection::Output).get(),
                     FreePin(writer.get(), PinDirection::Input).get()))
            sink = nullptr;
        else
            m_record.bWriterConnected = true;
    }
    if (!sink || plat::failed(sink->setFileName(file, nullptr))) {
        TraceStep(kFn, 0, "No writer for the recording");
        if (!direct) TermRecordingSoft();
        if (m_pMediaControl) m_pMediaControl->run();
        if (m_bSourceGraph) runMedia();
        return false;
    }
    m_record.sFile = file;
    m_record.pWriter = writer;

    const bool keepRunning = (m_pStreamBufferSink && m_bSourceGraph) || m_bMPEG2Card || m_bEncodedStream || m_bDigitalMode;
    if (keepRunning) {
        // Starting the graph may take the foreground: the window that had it gets it back.
        const plat::WindowHandle front = plat::getForegroundWindow();
        FilterState st = FilterState::Stopped;
        if (!(plat::succeeded(m_pMediaControl->getState(0, &st)) && st == FilterState::Running)) m_pMediaControl->run();
        if (front != plat::kNoWindow && plat::getForegroundWindow() != front && plat::setForegroundWindow(front))
            if (plat::Window* w = plat::Window::fromHandle(front)) w->setFocus();
    } else if (m_pStreamBufferSink && m_pMediaControl) {
        // Analogue timeshift: the live graph feeds both the buffer and the writer.
        m_pMediaControl->run();
    } else {
        runMedia();
    }
    if (!m_bFullScreen) SizeVideo();
    m_bRecording = true;
    NotifyHosts(kTvEventRecordStarted);
    return true;
}

void CTVCont::StopRecording() {
    static const char* const kFn = "CTVCont::StopRecording";
    if (m_bPlayerMode) {
        StopPlayback();
        return;
    }
    if (!m_bRecording) {
        GoLive();
        return;
    }
    const bool direct = m_bDigitalMode || m_bMPEG2Card || m_bEncodedStream || m_bDVCR;
    const bool plainSoft = !m_pStreamBufferSink && !m_bMPEG2Card && !m_bEncodedStream && !m_bDigitalMode;
    Ref<plat::Filter> writer = m_record.pWriter;
    auto sink = plat::queryInterface<plat::FileSinkFilter>(writer);
    if (sink) CatchUpWithTheClock(*sink);
    // Stopping finishes and closes the file (indexes, headers) before the branch is
    // taken off.
    if ((plainSoft || m_bDVCR || m_record.bWriterConnected) && m_pMediaControl) m_pMediaControl->stop();
    bool ok = sink && plat::succeeded(sink->setFileName(kIdleFile, nullptr));
    if (!direct) TermRecordingSoft();
    if (m_record.bWriterConnected && writer) {
        for (const Ref<plat::Pin>& p : writer->pins())
            if (p->direction() == PinDirection::Input && p->connectedTo()) DisconnectPair(p->connectedTo().get(), p.get());
        m_record.bWriterConnected = false;
    }
    // A running graph closes the file at the next buffer; a stalled one is restarted so
    // the file is never left open.
    if (!m_record.sFile.empty() && !WaitFileClosed(m_record.sFile, 2000) && m_pMediaControl) {
        m_pMediaControl->stop();
        ok = WaitFileClosed(m_record.sFile, 1000) && ok;
    }
    if (ok) {
        TraceStep(kFn, 0, "done Term");
        if (m_pStreamBufferSink || m_bMPEG2Card || m_bEncodedStream || m_bDigitalMode) {
            if (m_pMediaControl) {
                FilterState st = FilterState::Stopped;
                if (!(plat::succeeded(m_pMediaControl->getState(0, &st)) && st == FilterState::Running))
                    m_pMediaControl->run();
            }
            if (!IsMediaRunning()) {
                pauseMedia();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                runMedia();
            }
        } else {
            if (m_pMediaControl) m_pMediaControl->run();
        }
        m_bRecording = false;
        m_record.pWriter = nullptr;
        m_record.sFile.clear();
    }
    Trace("Ending Recording at %s", LocalTimeText().c_str());
    NotifyHosts(kTvEventRecordStopped);
}

void CTVCont::OnRecordingGraphEvent(int32_t code, intptr_t, intptr_t from) {
    if (code != plat::EC_ERRORABORT || !m_bRecording) return;
    // Another filter's error (a parser of the picture meeting a channel change) is not
    // the writer's.
    if (from && m_record.pWriter && from != reinterpret_cast<intptr_t>(m_record.pWriter->element())) return;
    static const char* const kFn = "CTVCont::OnRecordingGraphEvent";
    TraceStep(kFn, 0, "The recording writer failed");
    const std::string file = m_record.sFile;
    // The writer stopped with the stream; stopping the graph closes its file with what
    // was written before the failure.
    if (m_pMediaControl) m_pMediaControl->stop();
    if (auto sink = plat::queryInterface<plat::FileSinkFilter>(m_record.pWriter)) sink->setFileName(kIdleFile, nullptr);
    const bool direct = m_bDigitalMode || m_bMPEG2Card || m_bEncodedStream || m_bDVCR;
    if (!direct) TermRecordingSoft();
    if (m_record.bWriterConnected && m_record.pWriter)
        for (const Ref<plat::Pin>& p : m_record.pWriter->pins())
            if (p->direction() == PinDirection::Input && p->connectedTo()) DisconnectPair(p->connectedTo().get(), p.get());
    m_record.bWriterConnected = false;
    WaitFileClosed(file, 1000);
    m_bRecording = false;
    m_record.pWriter = nullptr;
    m_record.sFile.clear();
    SendErrorEvent(kRecordWriteError, ("Cannot write the recording file " + file).c_str());
    Trace("Ending Recording at %s", LocalTimeText().c_str());
    NotifyHosts(kTvEventRecordStopped);
    // Live TV goes on without the recording.
    if (m_pMediaControl) m_pMediaControl->run();
    if (m_bSourceGraph) runMedia();
}

bool CTVCont::PrepRecordingSoft() {
    static const char* const kFn = "CTVCont::PrepRecordingSoft";
    if (m_pStreamBufferSink && m_bSourceGraph) return true;  // the buffer's graph pair records itself
    stopMedia(1);
    plat::FilterGraph* g = m_pGraph.get();
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    if (!g) return true;
    if (m_record.bBranchUsed) {
        // Multiplexers and encoders finish their streams for good when a recording ends:
        // the next recording gets new ones of the same kind.
        m_record.bBranchUsed = false;
        for (Ref<plat::Filter>* f : {&m_pAsfWriterFilter, &m_pAVIMuxFilter, &m_pVideoCodec, &m_pAudioCodec})
            Renew(*f, g);
        if (!(m_nCapabilities & kCapMpeg2Capture))
            for (Ref<plat::Filter>* f : {&m_pMPEGMuxer, &m_pDVEncoder, &m_pDVEncoder2}) Renew(*f, g);
        if (m_pVideoCodec || m_pAudioCodec) SetupVideoCodec(kFn);
    }
    const plat::Guid* capture = &plat::PIN_CATEGORY_CAPTURE;
    const plat::Guid* audioType = &plat::MEDIATYPE_Audio;

    auto capturePin = [&]() -> Ref<plat::Pin> {
        Ref<plat::Pin> p;
        if (b && m_pCaptureFilter)
            b->findPin(m_pCaptureFilter, PinDirection::Output, capture, nullptr, false, 0, &p);
        return p;
    };
    // Audio source pin of every branch.
    Ref<plat::Pin> audio;
    if (m_pAudioCaptureFilter && m_sAudioLineConnection != "None")
        audio = NthPin(m_pAudioCaptureFilter.get(), PinDirection::Output, 0);
    else if (InGraph(m_pTeeFilter2, g))
        audio = FreePin(m_pTeeFilter2.get(), PinDirection::Output);
    if (!audio && m_pCaptureFilter && b) {
        // Cards that bring their sound on the capture filter itself.
        b->findPin(m_pCaptureFilter, PinDirection::Output, capture, audioType, true, 0, &audio);
    }
    // Video source pin: the capture pin on the preview path, else a free pin of the first tee.
    m_record.bCaptureDirect = m_bPreviewPath || !InGraph(m_pTeeFilter, g);
    Ref<plat::Pin> video = m_record.bCaptureDirect ? capturePin() : FreePin(m_pTeeFilter.get(), PinDirection::Output);
    if (video && video->connectedTo() && m_record.bCaptureDirect) video = nullptr;

    if (m_nRecordingType == 1) {
        if (!m_pAsfWriterFilter) return true;
        g->addFilter(m_pAsfWriterFilter, "File Writer");
        if (auto cfg = plat::queryInterface<plat::ConfigAsfWriter>(m_pAsfWriterFilter)) {
            if (!m_sWMProfile.empty())
                if (auto id = plat::Guid::parse(m_sWMProfile)) cfg->configureFilterUsingProfileId(*id);
            cfg->setInputSetting(1, "DeinterlaceMode", uint32_t(m_nWMDeinterlace));
            cfg->setInputSetting(1, "InitialPatternForInverseTelecine", uint32_t(m_nWMInverseTelecine));
            cfg->setIndexMode(m_nWMIndex != 0);
        }
        if (audio) Connect(audio.get(), NthPin(m_pAsfWriterFilter.get(), PinDirection::Input, 0).get());
        if (video) Connect(video.get(), NthPin(m_pAsfWriterFilter.get(), PinDirection::Input, 1).get());
        return true;
    }
    if (m_nRecordingType == 2) {
        if (!m_pFileWriteFilter) return true;
        if (!InGraph(m_pFileWriteFilter, g)) g->addFilter(m_pFileWriteFilter, "File Writer");
        Ref<plat::Pin> source;
        if (m_nCapabilities & kCapMpeg2Capture) {
            source = FindMPEG2CapturePin(g, m_pCaptureFilter.get());
            if (!source) return true;
        } else if (!m_pStreamBufferSink && m_pMPEGMuxer) {
            const bool oneFilter = plat::iequals(m_pMPEGMuxer->friendlyName(), "Microsoft MPEG-2 Encoder");
            if (!InGraph(m_pMPEGMuxer, g)) g->addFilter(m_pMPEGMuxer, "MUX");
            if (oneFilter) {
                if (audio) ConnectPinToFilter(audio.get(), m_pMPEGMuxer.get());
                if (video) ConnectPinToFilter(video.get(), m_pMPEGMuxer.get());
            } else {
                if (m_pDVEncoder && !InGraph(m_pDVEncoder, g)) g->addFilter(m_pDVEncoder, "Video Encoder");
                if (m_pDVEncoder2 && !InGraph(m_pDVEncoder2, g)) g->addFilter(m_pDVEncoder2, "Audio Encoder");
                if (audio && m_pDVEncoder2 && Connect(audio.get(), FreePin(m_pDVEncoder2.get(), PinDirection::Input).get()))
                    ConnectFilterPair(m_pDVEncoder2.get(), m_pMPEGMuxer.get());
                if (video && m_pDVEncoder && Connect(video.get(), FreePin(m_pDVEncoder.get(), PinDirection::Input).get()))
                    ConnectFilterPair(m_pDVEncoder.get(), m_pMPEGMuxer.get());
            }
            source = FreePin(m_pMPEGMuxer.get(), PinDirection::Output);
        }
        if (source) Connect(source.get(), FreePin(m_pFileWriteFilter.get(), PinDirection::Input).get());
        return true;
    }
    if (!m_pOutFileFilter) return true;
    TraceStep(kFn, 0, "Rec1");
    if (!InGraph(m_pOutFileFilter, g)) g->addFilter(m_pOutFileFilter, "File Writer");
    if (m_pAVIMuxFilter && !InGraph(m_pAVIMuxFilter, g)) g->addFilter(m_pAVIMuxFilter, "AVI Mux");
    if (!m_record.bCaptureDirect && m_pCaptureFilter) {
        // A smart tee on the capture pin: its capture pin feeds the recording.
        if (Ref<plat::Pin> cap = capturePin())
            if (Ref<plat::Pin> peer = cap->connectedTo())
                if (plat::Filter* f = peer->filter(); f && plat::iequals(f->friendlyName(), "Smart Tee"))
                    if (Ref<plat::Pin> p = FindPinByName(f, "Capture", nullptr); p && !p->connectedTo()) video = p;
    }
    TraceStep(kFn, 0, "Rec2");
    TraceStep(kFn, 0, "Rec3");
    if (m_pVideoCodec && video) {
        if (!InGraph(m_pVideoCodec, g)) g->addFilter(m_pVideoCodec, "Video Codec");
        if (Connect(video.get(), FreePin(m_pVideoCodec.get(), PinDirection::Input).get()))
            video = FreePin(m_pVideoCodec.get(), PinDirection::Output);
    }
    TraceStep(kFn, 0, "Rec4");
    if (video) Connect(video.get(), NthPin(m_pAVIMuxFilter.get(), PinDirection::Input, 0).get());
    if (audio) {
        if (m_pAudioCodec) {
            if (!InGraph(m_pAudioCodec, g)) g->addFilter(m_pAudioCodec, "Audio Codec");
            if (Connect(audio.get(), FreePin(m_pAudioCodec.get(), PinDirection::Input).get()))
                audio = FreePin(m_pAudioCodec.get(), PinDirection::Output);
        }
        TraceStep(kFn, 0, "Rec5");
        Connect(audio.get(), FreePin(m_pAVIMuxFilter.get(), PinDirection::Input).get());
    }
    TraceStep(kFn, 0, "Rec6");
    Connect(FreePin(m_pAVIMuxFilter.get(), PinDirection::Output).get(), FreePin(m_pOutFileFilter.get(), PinDirection::Input).get());
    if (m_pAudioCaptureFilter && b) {
        // The sound card's own capture goes into the multiplexer as well.
        TraceStep(kFn, 0, "Rec7");
        try {
            b->renderStream(nullptr, audioType, m_pAudioCaptureFilter, nullptr, m_pAVIMuxFilter);
        } catch (...) {
        }
    }
    return true;
}

bool CTVCont::TermRecordingSoft() {
    static const char* const kFn = "CTVCont::TermRecordingSoft";
    if (m_pStreamBufferSink && m_bSourceGraph) return true;
    plat::FilterGraph* g = m_pGraph.get();
    if (!g) return true;
    m_record.bBranchUsed = true;
    // Every pin of a branch filter is disconnected on both sides and the filter removed:
    // whatever the preparation connected goes, for every recording type.
    auto takeOff = [&](const Ref<plat::Filter>& f, const char* step) {
        if (!InGraph(f, g)) return;
        if (step) TraceStep(kFn, 0, step);
        try {
            for (const Ref<plat::Pin>& p : f->pins()) {
                if (Ref<plat::Pin> peer = p->connectedTo()) {
                    if (!DisconnectPair(p->direction() == PinDirection::Output ? p.get() : peer.get(),
                                        p->direction() == PinDirection::Output ? peer.get() : p.get()))
                        TraceStep(kFn, 0, "Cannot Disconnect");
                }
            }
        } catch (...) {
        }
        g->removeFilter(f);
    };
    if (m_nRecordingType == 1) {
        takeOff(m_pAsfWriterFilter, nullptr);
    } else if (m_nRecordingType == 2) {
        if (!(m_nCapabilities & kCapMpeg2Capture) && !m_pStreamBufferSink && m_pMPEGMuxer) {
            if (!plat::iequals(m_pMPEGMuxer->friendlyName(), "Microsoft MPEG-2 Encoder")) {
                takeOff(m_pDVEncoder, nullptr);
                takeOff(m_pDVEncoder2, nullptr);
            }
            takeOff(m_pMPEGMuxer, nullptr);
        }
        takeOff(m_pFileWriteFilter, nullptr);
    } else if (m_pOutFileFilter) {
        TermMultiplexedBranch(takeOff);
    }
    return true;
}

// The AVI branch, pin by pin: the picture from its source (capture pin, smart tee or tee)
// through the codec into the multiplexer, the sound through its codec into the
// multiplexer, the multiplexer into the writer. A filter that the connection put between
// a source and a codec of the branch goes with the branch.
void CTVCont::TermMultiplexedBranch(const std::function<void(const Ref<plat::Filter>&, const char*)>& takeOff) {
    static const char* const kFn = "CTVCont::TermRecordingSoft";
    plat::FilterGraph* g = m_pGraph.get();
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    auto inputPeer = [](const Ref<plat::Filter>& f, int n) -> Ref<plat::Pin> {
        Ref<plat::Pin> in = NthPin(f.get(), PinDirection::Input, n);
        return in ? in->connectedTo() : nullptr;
    };
    auto isSource = [&](plat::Filter* f) {
        return f && (f == m_pCaptureFilter.get() || f == m_pTeeFilter.get() || f == m_pTeeFilter2.get() ||
                     f == m_pAudioCaptureFilter.get() || plat::iequals(f->friendlyName(), "Smart Tee"));
    };
    std::vector<Ref<plat::Filter>> between;
    TraceStep(kFn, 0, "Term1");
    Ref<plat::Filter> firstHop = m_pVideoCodec && InGraph(m_pVideoCodec, g) ? m_pVideoCodec : m_pAVIMuxFilter;
    Ref<plat::Pin> video;
    if (m_record.bCaptureDirect) {
        if (b && m_pCaptureFilter)
            b->findPin(m_pCaptureFilter, PinDirection::Output, &plat::PIN_CATEGORY_CAPTURE, nullptr, false, 0, &video);
    } else {
        TraceStep(kFn, 0, "Term2");
        video = NthPin(m_pTeeFilter.get(), PinDirection::Output, 1);
        Ref<plat::Pin> cap;
        if (b && m_pCaptureFilter)
            b->findPin(m_pCaptureFilter, PinDirection::Output, &plat::PIN_CATEGORY_CAPTURE, nullptr, false, 0, &cap);
        if (Ref<plat::Pin> peer = cap ? cap->connectedTo() : nullptr) {
            TraceStep(kFn, 0, "Term3");
            if (plat::Filter* f = peer->filter(); f && plat::iequals(f->friendlyName(), "Smart Tee"))
                video = FindPinByName(f, "Capture", nullptr);
        }
    }
    // The pin the branch's first filter actually takes its picture from (the recording
    // took a free pin of the tee, not always the second).
    if (Ref<plat::Pin> fed = inputPeer(firstHop, 0)) {
        video = fed;
        while (video && !isSource(video->filter())) {
            plat::Filter* mid = video->filter();
            if (!mid || mid == m_pVideoCodec.get()) break;
            between.push_back(Ref<plat::Filter>(mid));
            video = inputPeer(between.back(), 0);
        }
    }
    if (m_pVideoCodec && InGraph(m_pVideoCodec, g)) {
        if (video) {
            TraceStep(kFn, 0, "Term4");
            Ref<plat::Pin> peer = video->connectedTo();
            if (peer && peer->filter() && peer->filter() != m_pVideoCodec.get()) {
                // A filter placed between the source and the codec.
                Ref<plat::Filter> mid(peer->filter());
                DisconnectPair(video.get(), peer.get());
                video = NthPin(mid.get(), PinDirection::Output, 0);
            }
        }
        TraceStep(kFn, 0, "Term5");
        Ref<plat::Pin> codecIn = NthPin(m_pVideoCodec.get(), PinDirection::Input, 0);
        if (video) g->disconnect(video.get());
        TraceStep(kFn, 0, "Term51");
        if (codecIn) g->disconnect(codecIn.get());
        TraceStep(kFn, 0, "Term52");
        video = NthPin(m_pVideoCodec.get(), PinDirection::Output, 0);
        TraceStep(kFn, 0, "Term6");
    } else if (video && video->connectedTo() && video->connectedTo()->filter() != m_pAVIMuxFilter.get()) {
        Ref<plat::Pin> peer = video->connectedTo();
        Ref<plat::Filter> mid(peer->filter());
        DisconnectPair(video.get(), peer.get());
        video = NthPin(mid.get(), PinDirection::Output, 0);
    }
    DisconnectPair(video.get(), NthPin(m_pAVIMuxFilter.get(), PinDirection::Input, 0).get());
    TraceStep(kFn, 0, "Term7");
    if (m_pAudioCaptureFilter || m_sAudioLineConnection == "None") {
        TraceStep(kFn, 0, "Term8");
        Ref<plat::Pin> audio;
        if (m_pAudioCaptureFilter && m_sAudioLineConnection != "None")
            audio = NthPin(m_pAudioCaptureFilter.get(), PinDirection::Output, 0);
        else if (m_pTeeFilter2)
            audio = NthPin(m_pTeeFilter2.get(), PinDirection::Output, 1);
        else
            audio = NthPin(m_pAudioCaptureFilter.get(), PinDirection::Output, 0);
        Ref<plat::Filter> audioHop = m_pAudioCodec && InGraph(m_pAudioCodec, g) ? m_pAudioCodec : nullptr;
        if (Ref<plat::Pin> fed = audioHop ? inputPeer(audioHop, 0) : nullptr) audio = fed;
        TraceStep(kFn, 0, "Term9");
        if (audioHop) {
            DisconnectPair(audio.get(), NthPin(m_pAudioCodec.get(), PinDirection::Input, 0).get());
            audio = NthPin(m_pAudioCodec.get(), PinDirection::Output, 0);
        }
        TraceStep(kFn, 0, "Term10");
        DisconnectPair(audio.get(), NthPin(m_pAVIMuxFilter.get(), PinDirection::Input, 1).get());
        TraceStep(kFn, 0, "Term11");
    }
    TraceStep(kFn, 0, "Term12");
    Ref<plat::Pin> muxOut = NthPin(m_pAVIMuxFilter.get(), PinDirection::Output, 0);
    TraceStep(kFn, 0, "Term121");
    Ref<plat::Pin> writerIn = NthPin(m_pOutFileFilter.get(), PinDirection::Input, 0);
    TraceStep(kFn, 0, "Term122");
    if (muxOut) g->disconnect(muxOut.get());
    if (writerIn) g->disconnect(writerIn.get());
    TraceStep(kFn, 0, "Term13");
    if (m_pVideoCodec && InGraph(m_pVideoCodec, g)) {
        try {
            for (const Ref<plat::Pin>& p : m_pVideoCodec->pins()) {
                TraceStep(kFn, 0, "Term131");
                Ref<plat::Pin> peer = p->connectedTo();
                if (peer && !DisconnectPair(p->direction() == PinDirection::Output ? p.get() : peer.get(),
                                            p->direction() == PinDirection::Output ? peer.get() : p.get()))
                    TraceStep(kFn, 0, "Cannot Disconnect");
            }
            TraceStep(kFn, 0, "Term131-1");
            g->removeFilter(m_pVideoCodec);
        } catch (...) {
        }
    }
    TraceStep(kFn, 0, "Term132");
    takeOff(m_pAudioCodec, nullptr);
    // Filters the connection put in between leave with the codec they fed.
    for (const Ref<plat::Filter>& f : between) takeOff(f, nullptr);
    TraceStep(kFn, 0, "Term14");
    takeOff(m_pOutFileFilter, nullptr);
    takeOff(m_pAVIMuxFilter, nullptr);
    TraceStep(kFn, 0, "Term15");
}

void CTVCont::ConfigureAsfWriter(plat::Guid* profile, uint32_t* deinterlace, uint32_t* telecine, bool* index) {
    if (!m_pAsfWriterFilter || !profile || !deinterlace || !telecine || !index) return;
    stopMedia();
    // A writer already recording stays where it is.
    const bool added = !m_pAsfWriterFilter->graph() && m_pGraph &&
                       plat::succeeded(m_pGraph->addFilter(m_pAsfWriterFilter, "ASF"));
    if (auto cfg = plat::queryInterface<plat::ConfigAsfWriter>(m_pAsfWriterFilter)) {
        cfg->configureFilterUsingProfileId(*profile);
        cfg->setInputSetting(1, "DeinterlaceMode", *deinterlace);
        cfg->setInputSetting(1, "InitialPatternForInverseTelecine", *telecine);
        cfg->setIndexMode(*index);
        ShowPropertyPages(m_hHostWnd, m_pAsfWriterFilter.get(), false);
        cfg->getCurrentProfileId(profile);
        cfg->getInputSetting(1, "DeinterlaceMode", deinterlace);
        cfg->getInputSetting(1, "InitialPatternForInverseTelecine", telecine);
        cfg->getIndexMode(index);
    }
    if (added) m_pGraph->removeFilter(m_pAsfWriterFilter);
    runMedia();
}
