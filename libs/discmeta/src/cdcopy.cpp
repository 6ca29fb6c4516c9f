/*
 * Rips one audio CD track on a worker thread and delivers it as WAVE, WMA or MP3. StartJob stores
 * the job and starts the worker, where run reads the sectors through ReadRange into a CWaveWriter
 * on a temporary file, encodes that file if the format asks for it, and copies the result to the
 * destination. The stop flag is the shared signal: the read loop and both encoders test it, and
 * StopEncoding also wakes a running GStreamer pipeline, which m_pGraph publishes under m_Lock.
 * Progress and the end message go through post to the job's window, the read filling the first
 * half of the range and the encode the second.
 */
#include "cdcopy.h"

#include <gst/gst.h>
#include <lame/lame.h>
#include <stdlib.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

namespace discmeta {

namespace {

// Appends the low bytes of v, least significant first, whatever the host's byte order: 44100 in 4
// bytes becomes 44 AC 00 00. More than 4 bytes would shift a 32-bit value too far, which is
// undefined.
void putLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The position of a name is the genre number stored in the ID3v1 tag, so the order must not
// change. Names carry no blanks or hyphens; "Hip-Hop" finds no entry.
constexpr const char* kGenres[80] = {
    "Blues", "ClassicRock", "Country", "Dance", "Disco", "Funk", "Grunge", "HipHop", "Jazz", "Metal",
    "NewAge", "Oldies", "Other", "Pop", "RnB", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "DeathMetal", "Pranks", "Soundtrack", "EuroTechno", "Ambient", "TripHop", "Vocal",
    "JazzFunk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "SoundClip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "InstrumentalPop",
    "InstrumentalRock", "Ethnic", "Gothic", "Darkwave", "TechnoIndustrial", "Electronic", "PopFolk",
    "Eurodance", "Dream", "SouthernRock", "Comedy", "Cult", "Gangsta", "Top40", "ChristianRap", "PopFunk",
    "Jungle", "NativeAmerican", "Cabaret", "NewWave", "Psychadelic", "Rave", "Showtunes", "Trailer", "LoFi",
    "Tribal", "AcidPunk", "AcidJazz", "Polka", "Retro", "Musical", "RocknRoll", "HardRock"};

// A short text leaves the rest of its field at the NULs the tag was filled with; a long one is cut
// and gets no terminator, as ID3v1 allows. Offset plus width must stay inside the tag.
void putField(std::string& tag, size_t offset, size_t width, const std::string& utf8) {
    // ISO-8859-1 is one byte a character, so any cut lies on a character boundary.
    std::string text = plat::utf8ToLatin1(utf8);
    std::memcpy(&tag[offset], text.data(), std::min(width, text.size()));
}

} // namespace

// CWaveWriter

CWaveWriter::CWaveWriter(std::FILE* file) : m_pFile(file) {
    // Leaves a gap for the header, whose sizes are known only after the last sample. Close goes
    // back to byte 0 to fill it, so the file must be handed over at its start.
    if (std::fseek(m_pFile, kHeaderBytes, SEEK_CUR) != 0) m_bFailed = true;
}

std::string CWaveWriter::Header(uint32_t sampleBytes) {
    std::string h = "RIFF";
    // The RIFF size counts the file without its first 8 bytes: 46 - 8 = 38, plus the samples. One
    // second of audio, 176400 bytes, gives 176438 here and 176400 in the data chunk.
    putLe(h, sampleBytes + 38, 4);
    h += "WAVEfmt ";
    // An fmt chunk of 18 bytes is the 16 of plain PCM and a 2-byte extension length of 0. With 12
    // bytes before it and two 8-byte chunk heads this adds up to kHeaderBytes.
    putLe(h, 18, 4);
    putLe(h, 1, 2);       // PCM
    putLe(h, 2, 2);       // channels
    putLe(h, 44100, 4);
    putLe(h, 176400, 4);
    putLe(h, 4, 2);       // block alignment
    putLe(h, 16, 2);      // bits
    putLe(h, 0, 2);       // no further format data
    h += "data";
    putLe(h, sampleBytes, 4);
    return h;
}

// A failure sticks: after one short write no more data is taken and Close reports false, so a file
// with a hole in it cannot pass as good.
bool CWaveWriter::Write(const void* data, size_t bytes) {
    if (m_bFailed || std::fwrite(data, 1, bytes, m_pFile) != bytes) {
        m_bFailed = true;
        return false;
    }
    m_nBytesWritten += static_cast<uint32_t>(bytes);
    return true;
}

bool CWaveWriter::WriteHeader() {
    const std::string h = Header(m_nBytesWritten);
    return m_pFile && std::fwrite(h.data(), 1, h.size(), m_pFile) == h.size();
}

bool CWaveWriter::Close() {
    if (!m_pFile) return false;
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0 || !WriteHeader()) m_bFailed = true;
    // Buffered samples may reach the disk only here, so a full disk can first show up as a failed
    // fclose. Clearing the pointer afterwards makes a second Close return false.
    if (std::fclose(m_pFile) != 0) m_bFailed = true;
    m_pFile = nullptr;
    return !m_bFailed;
}

int id3v1Genre(const std::string& genre) {
    for (int i = 0; i < 80; ++i)
        if (plat::iequals(genre, kGenres[i])) return i;
    return 255;
}

// Builds the 128-byte ID3v1.1 form. Bytes 97 to 125 stay zero: an empty comment, whose zero byte
// 125 tells readers that byte 126 is a track number.
std::string id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                     const std::string& year, int track, const std::string& genre) {
    std::string tag(128, '\0');
    std::memcpy(&tag[0], "TAG", 3);
    putField(tag, 3, 30, title);
    putField(tag, 33, 30, artist);
    putField(tag, 63, 30, album);
    putField(tag, 93, 4, year);
    tag[126] = static_cast<char>(track & 0xFF);
    tag[127] = static_cast<char>(id3v1Genre(genre));
    return tag;
}

uint32_t encodeProgress(int64_t wavBytes, int64_t outBytes) {
    // Estimates the output at 128 kbit/s, or 16000 bytes a second. A WAVE file of 42336046 bytes
    // (240 seconds) gives 3840000 expected bytes and a high half of 7500. The low half starts at
    // 3664, about the middle, and reaches 7414 when all expected bytes are out. A file under
    // 176000 bytes gives a high half of 0.
    const int64_t expected = (wavBytes / 176000) * 128000 / 8;
    const int64_t low = outBytes / 1024 + expected / 1048;
    const int64_t high = expected * 2 / 1024;
    return static_cast<uint32_t>(plat::makeWParam(static_cast<int>(low & 0xFFFF), static_cast<int>(high & 0xFFFF)));
}

// CCDCopyThread

CCDCopyThread::~CCDCopyThread() {
    // The worker has to end before the folder goes, since it writes its files there. This must
    // happen in this destructor: DoWork and OnThreadEnd use members that are gone by the time the
    // base class is destroyed.
    StopEncoding();
    Stop();
    if (!m_sTempFolder.empty()) plat::removeTree(m_sTempFolder);
}

std::string CCDCopyThread::TempFolder() {
    // The folder is kept from job to job, and a new one is made if it has vanished in between. An
    // empty result means that none could be created, which ends the job in run.
    if (!m_sTempFolder.empty() && plat::folderExists(m_sTempFolder)) return m_sTempFolder;
    std::string base;
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            base = v;
            break;
        }
    }
    if (base.empty()) base = "/tmp";
    std::string pattern = plat::joinPath(base, "ndx-cdcopy-XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};  // mkdtemp creates it 0700
    m_sTempFolder = buf.data();
    return m_sTempFolder;
}

bool CCDCopyThread::StartJob(const CopyJob& job) {
    // A caller that got the last job's end message may start the next one at once: the
    // worker that posted it is only moments from its exit, so that one is waited for.
    if (IsRunning() && !(m_bEnded.load() && WaitForExit(10000))) return false;
    // Left set from the last job, the flag would make a call during this job wait up to ten
    // seconds instead of refusing at once.
    m_bEnded.store(false);
    // The worker reads m_Job without a lock, so it may be written only while no worker runs, which
    // the test above ensures.
    m_Job = job;
    // A stop that comes right after this call must count: the worker does not clear it.
    ClearStop();
    // Below normal, as every worker starts: beneath the interface's threads, yet the encoder
    // and its graph's threads (which take the worker's niceness) keep a share of a busy
    // machine; at the lowest niceness a few busy programs held a four-second track's encode
    // for minutes.
    return Start(0);
}

// The flag is raised before the lock is taken. A worker that has not yet published its pipeline
// then finds the flag when it enters its wait loop, and one that has gets the bus message. The
// lock keeps the pipeline alive during the post, because EncodeWMA clears m_pGraph under it before
// dropping its reference.
void CCDCopyThread::StopEncoding() {
    RequestStop();
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_pGraph) {
        // Wakes the encoder's wait at once; it tears the pipeline down itself.
        GstBus* bus = gst_element_get_bus(m_pGraph);
        gst_bus_post(bus, gst_message_new_application(GST_OBJECT(m_pGraph), gst_structure_new_empty("stop")));
        gst_object_unref(bus);
    }
}

void CCDCopyThread::post(uint64_t wParam, int64_t lParam) {
    if (m_Job.m_hNotifyWnd != 0) plat::postMessage(m_Job.m_hNotifyWnd, m_Job.m_nNotifyMsg, wParam, lParam);
}

void CCDCopyThread::OnThreadEnd() {
    // Set before the message goes out: a window that answers by starting the next job must find
    // the flag up, or StartJob would refuse it while this thread is still ending.
    m_bEnded.store(true);
    post(0, 1);
}

// An exception that left the thread would end the whole program, so it only ends the job. The end
// message carries no result; success shows in the destination file.
void CCDCopyThread::DoWork() {
    try {
        run();
    } catch (...) {
    }
    // The flag stays up after the job, however it went, until StartJob clears it for the next one.
    RequestStop();
}

int64_t CCDCopyThread::ReadRange(CCDDrive& drive, int track, int startSecond, int lengthSeconds, CWaveWriter& sink) {
    if (drive.GetTrackCount() < 0 || !drive.IsAudioTrack(track)) return -1;
    const int first = drive.GetTrackStart(track);
    // The whole track: up to the sector before the next track (or the lead-out).
    int end = drive.GetTrackEnd(track) + 1;
    // A second of audio is 75 sectors. For a track at sectors 1000 to 15999, a start of 10 and a
    // length of 5 give start 1750 and an exclusive end of 2125.
    int64_t start = first + static_cast<int64_t>(std::max(0, startSecond)) * 75;
    if (start >= end) start = first;
    if (lengthSeconds > 0 && start + static_cast<int64_t>(lengthSeconds) * 75 < end)
        end = static_cast<int>(start + static_cast<int64_t>(lengthSeconds) * 75);
    const int total = end - static_cast<int>(start);
    std::vector<uint8_t> buffer(static_cast<size_t>(kBlockSectors) * kSectorBytes);
    int64_t written = 0;
    int done = 0;
    for (int pos = static_cast<int>(start); pos < end; pos += kBlockSectors) {
        const int count = std::min(kBlockSectors, end - pos);
        if (!drive.ReadSectors(pos, buffer.data(), count)) return -1;
        // Dividing by 520, twice the block size, makes the read fill only half the range. For
        // 18000 sectors the high half is 69 and the low half ends at 34. A track of one block or
        // less reports 0 of its sector count.
        post(total > kBlockSectors ? plat::makeWParam(done / 520, total / kBlockSectors) : plat::makeWParam(0, total), 0);
        if (!sink.Write(buffer.data(), static_cast<size_t>(count) * kSectorBytes)) return -1;
        written += static_cast<int64_t>(count) * kSectorBytes;
        done += kBlockSectors;
        // Tested after the write, so a stopped read still returns the bytes it has, not -1. The
        // caller has to check the flag itself.
        if (StopRequested()) break;
    }
    return written;
}

void CCDCopyThread::run() {
    const std::string folder = TempFolder();
    if (folder.empty()) return;
    const std::string source = plat::joinPath(folder, "tempCDSrc.wav");
    // A stopped job leaves its temporary files behind, so leftovers are removed before each new
    // one.
    plat::removeFile(source);
    const std::string& dest = m_Job.m_sDestPath;
    const size_t slash = dest.rfind('/');
    const size_t dot = dest.rfind('.');
    // The dot must belong to the file name: "/music/a.b/track" is refused, as its last dot lies
    // before the last slash. The extension is carried over to the temporary output file.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
    const std::string output = plat::joinPath(folder, "tempCDDst" + dest.substr(dot));
    plat::removeFile(output);

    std::FILE* file = std::fopen(source.c_str(), "wb");
    if (!file) return;
    CCDDrive drive;
    drive.Open(m_Job.m_sDrive);
    if (!drive.CheckAndReadTOC()) {
        std::fclose(file);
        plat::removeFile(source);
        return;
    }
    CWaveWriter sink(file);
    const int64_t read = ReadTrack(drive, m_Job.m_nTrack, sink);
    // Closes even after a failed read, to release the file. The encoders open it by name, so the
    // header and buffered samples must be on disk before they start.
    const bool closed = sink.Close();
    drive.Close();
    if (read < 0 || !closed) {
        plat::removeFile(source);
        return;
    }
    if (StopRequested()) return;

    std::string deliver;
    if (m_Job.m_nFormat == 0) {
        deliver = source;
    } else if (m_Job.m_nFormat == 1 || m_Job.m_nFormat == 2) {
        const bool encoded = m_Job.m_nFormat == 1 ? EncodeWMA(source, output) : EncodeMP3(source, output);
        // Both encoders return true when stopped, so the flag must be tested as well or a
        // half-encoded file would be delivered.
        if (StopRequested() || !encoded) return;
        deliver = output;
    } else {
        return;
    }
    // The destination appears whole or not at all.
    const std::string partial = dest + ".part";
    // The temporary folder may lie on another file system, where a rename fails. The copy crosses
    // over under the ".part" name, and the rename then stays within the destination's folder.
    if (!plat::copyFile(deliver, partial) || !plat::renameFile(partial, dest)) plat::removeFile(partial);
}

bool CCDCopyThread::EncodeMP3(const std::string& source, const std::string& output) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    const int64_t wavBytes = plat::fileSize(source);
    bool ok = std::fseek(in, CWaveWriter::kHeaderBytes, SEEK_SET) == 0;
    lame_global_flags* gf = lame_init();
    ok = ok && gf;
    if (ok) {
        lame_set_num_channels(gf, 2);
        lame_set_in_samplerate(gf, 44100);
        lame_set_brate(gf, m_Job.m_nBitRate > 0 ? m_Job.m_nBitRate : 128);
        lame_set_mode(gf, JOINT_STEREO);
        lame_set_quality(gf, 2);
        lame_set_bWriteVbrTag(gf, 1);  // the Info frame lets decoders drop the padding
        // LAME writes no tags of its own: finishMp3 adds them, and the Info frame has to stay at
        // offset 0, where it is rewritten after the flush.
        lame_set_write_id3tag_automatic(gf, 0);
        ok = lame_init_params(gf) >= 0;
    }
    constexpr int kFrames = 1152 * 32;
    std::vector<short> pcm(static_cast<size_t>(kFrames) * 2);
    // LAME's worst case for one call is 1.25 bytes a sample plus 7200: 53280 bytes for 36864
    // sample pairs.
    std::vector<unsigned char> mp3(static_cast<size_t>(1.25 * kFrames + 7200));
    int64_t outBytes = 0;
    post(encodeProgress(wavBytes, 0), 0);  // the encode phase has begun
    auto lastPost = std::chrono::steady_clock::now();
    while (ok && !StopRequested()) {
        // An item of 4 bytes is one 16-bit stereo pair, so the result is the count per channel
        // that LAME expects, and a broken pair at the end is dropped.
        size_t frames = std::fread(pcm.data(), 4, kFrames, in);
        if (frames == 0) break;
        int n = lame_encode_buffer_interleaved(gf, pcm.data(), static_cast<int>(frames), mp3.data(),
                                               static_cast<int>(mp3.size()));
        // The sign is tested first, as a negative error code cast to size_t would be a huge
        // length. Zero is normal while LAME is still collecting samples.
        if (n < 0 || std::fwrite(mp3.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) ok = false;
        outBytes += n;
        auto now = std::chrono::steady_clock::now();
        if (now - lastPost >= std::chrono::seconds(1)) {
            post(encodeProgress(wavBytes, outBytes), 0);
            lastPost = now;
        }
    }
    if (ok && !StopRequested()) {
        int n = lame_encode_flush(gf, mp3.data(), static_cast<int>(mp3.size()));
        if (n < 0 || std::fwrite(mp3.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) ok = false;
        outBytes += n;
        unsigned char tagFrame[2880];
        size_t tagBytes = lame_get_lametag_frame(gf, tagFrame, sizeof tagFrame);
        // A result larger than the buffer is the size LAME would have needed, with nothing
        // written. The frame replaces the placeholder at the start of the stream, so this must
        // come before finishMp3 puts a tag in front.
        if (ok && tagBytes > 0 && tagBytes <= sizeof tagFrame) {
            ok = std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(tagFrame, 1, tagBytes, out) == tagBytes;
        }
        post(encodeProgress(wavBytes, outBytes), 0);
    }
    if (gf) lame_close(gf);
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    if (!ok) return false;
    if (StopRequested()) return true;  // stopped: no tags, nothing delivered
    return finishMp3(output);
}

bool CCDCopyThread::finishMp3(const std::string& output) {
    {
        // The block closes TagLib's file before the ID3v1 tag is appended by name. That tag has to
        // be the file's last 128 bytes, so TagLib saves ID3v2 alone and the append comes last.
        TagLib::MPEG::File f(output.c_str());
        if (!f.isValid()) return false;
        TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
        auto text = [](const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); };
        tag->setTitle(text(m_Job.m_sTitle));
        tag->setArtist(text(m_Job.m_sArtist));
        tag->setAlbum(text(m_Job.m_sAlbum));
        tag->setGenre(text(m_Job.m_sGenre));
        tag->setTrack(static_cast<unsigned>(std::max(0, m_Job.m_nTrack)));
        if (!m_Job.m_sYear.empty()) {
            // Set as text, since setYear takes only a number and would lose a value such as
            // "1999-05". The tag owns the frame once it is added.
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TDRC", TagLib::String::UTF8);
            frame->setText(text(m_Job.m_sYear));
            tag->removeFrames("TDRC");
            tag->addFrame(frame);
        }
        if (!f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                    TagLib::File::DoNotDuplicate))
            return false;
    }
    const std::string tag =
        id3v1Tag(m_Job.m_sTitle, m_Job.m_sArtist, m_Job.m_sAlbum, m_Job.m_sYear, m_Job.m_nTrack, m_Job.m_sGenre);
    return plat::appendFile(output, tag);
}

namespace {

void initGst() {
    // The static makes the start-up run once, even with several threads. gst_init_check reports a
    // failure where gst_init would end the program.
    static bool ok = gst_init_check(nullptr, nullptr, nullptr);
    (void)ok;
}

// Runs when the parser adds its pad. A sink that is already linked is left alone, and the
// reference taken by gst_element_get_static_pad is given back.
void linkParsed(GstElement*, GstPad* pad, gpointer sinkElement) {
    GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(sinkElement), "sink");
    if (sink && !gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    if (sink) gst_object_unref(sink);
}

} // namespace

bool CCDCopyThread::EncodeWMA(const std::string& source, const std::string& output) {
    initGst();
    GstElement* pipeline = gst_pipeline_new("wma");
    GstElement* src = gst_element_factory_make("filesrc", "File Reader");
    GstElement* parse = gst_element_factory_make("wavparse", "WAVE Parser");
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* encoder = gst_element_factory_make("avenc_wmav2", "Encoder");
    GstElement* mux = gst_element_factory_make("asfmux", "ASF Writer");
    GstElement* sink = gst_element_factory_make("filesink", "Writer");
    GstElement* all[] = {src, parse, convert, encoder, mux, sink};
    bool ok = pipeline != nullptr;
    for (GstElement* e : all) ok = ok && e;
    if (!ok) {
        // Until they are in the bin, the elements belong to this function and are released one by
        // one. After gst_bin_add_many the pipeline owns them, and its last unref frees them all.
        for (GstElement* e : all)
            if (e) gst_object_unref(e);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    g_object_set(src, "location", source.c_str(), nullptr);
    // Fixed at the rate encodeProgress assumes; the job's bit rate is not used for WMA.
    g_object_set(encoder, "bitrate", 128000, nullptr);
    g_object_set(sink, "location", output.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, parse, convert, encoder, mux, sink, nullptr);
    ok = gst_element_link(src, parse) && gst_element_link(convert, encoder) && gst_element_link(encoder, mux) &&
         gst_element_link(mux, sink);
    // Older parsers add their source pad only once they have read the header.
    if (!gst_element_link(parse, convert)) g_signal_connect(parse, "pad-added", G_CALLBACK(linkParsed), convert);

    bool completed = false;
    if (ok) {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_pGraph = pipeline;
        }
        const int64_t wavBytes = plat::fileSize(source);
        ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        GstBus* bus = gst_element_get_bus(pipeline);
        while (ok && !StopRequested()) {
            // Waits a second at most, so progress goes out even when no message comes. The
            // application message is the one StopEncoding posts; it only ends the wait, and the
            // loop condition then sees the flag.
            GstMessage* msg = gst_bus_timed_pop_filtered(
                bus, GST_SECOND,
                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION));
            int64_t size = plat::fileSize(output);
            post(encodeProgress(wavBytes, size < 0 ? 0 : size), 0);
            if (!msg) continue;
            const GstMessageType type = GST_MESSAGE_TYPE(msg);
            gst_message_unref(msg);
            if (type == GST_MESSAGE_EOS) {
                completed = true;
                break;
            }
            if (type == GST_MESSAGE_ERROR) ok = false;
        }
        gst_object_unref(bus);
        {
            // Cleared before the teardown, so StopEncoding cannot reach a pipeline that is about
            // to be freed.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_pGraph = nullptr;
        }
    }
    // An element must be in the NULL state before its last reference goes. This also closes the
    // output file, which TagLib opens next.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok) return false;
    if (!completed) return true;  // stopped

    TagLib::ASF::File f(output.c_str());
    if (!f.isValid()) return false;
    TagLib::ASF::Tag* tag = f.tag();
    auto text = [](const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); };
    tag->setArtist(text(m_Job.m_sArtist));  // "Author"
    tag->setAttribute("WM/AlbumArtist", TagLib::ASF::Attribute(text(m_Job.m_sArtist)));
    tag->setTitle(text(m_Job.m_sTitle));    // "Title"
    tag->setAttribute("WM/AlbumTitle", TagLib::ASF::Attribute(text(m_Job.m_sAlbum)));
    tag->setAttribute("WM/Genre", TagLib::ASF::Attribute(text(m_Job.m_sGenre)));
    tag->setAttribute("WM/Year", TagLib::ASF::Attribute(text(m_Job.m_sYear)));
    tag->setAttribute("WM/TrackNumber", TagLib::ASF::Attribute(TagLib::String(std::to_string(m_Job.m_nTrack))));
    // WM/Track counts from 0 and WM/TrackNumber from 1: the third track gets 2 and 3.
    tag->setAttribute("WM/Track", TagLib::ASF::Attribute(TagLib::String(std::to_string(m_Job.m_nTrack - 1))));
    tag->setAttribute("Seekable", TagLib::ASF::Attribute(true));
    return f.save();
}

} // namespace discmeta
