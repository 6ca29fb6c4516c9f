/*
 * Runs the URL source filter against a real HTTP server on the loopback interface, started as a
 * child process for the length of a test. The first test sends a transport stream through a tee:
 * one branch writes a plain copy, which must equal the source byte for byte, and the other goes
 * through the demultiplexer to a file of video. The second test asks for a document the server
 * does not have and expects the graph to end with an abort, then checks that unfit addresses are
 * refused at load. In both, the server must have reported its port before an address is built from
 * it.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "media_fixture.h"
#include "plat/base/file.h"
#include "plat/media/filters.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace plat;
using media_test::MediaFixture;

namespace {

// python3's http.server on a free loopback port, serving one folder.
class HttpServer {
public:
    explicit HttpServer(const std::string& folder) {
        int fds[2];
        // A failure here leaves pid_ at -1 and port_ at 0, so the destructor has nothing to end
        // and the test stops at its check of the port.
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        // Port 0 lets the system pick a free port, which the child then prints. Both its output
        // streams go into the pipe, and -u keeps python from holding the line back in a buffer. If
        // exec fails, _exit ends the child without running the exit handlers it inherited from the
        // test program.
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::execl(NDX_PYTHON3, "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                     folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent's write end is closed first: while it was open, fgets could not see the end
        // of input after a child that failed to start. From here out_ owns the read end.
        out_ = ::fdopen(fds[0], "r");
        char line[512];
        // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
        while (out_ && std::fgets(line, sizeof line, out_)) {
            // For the sample line above, port_ becomes 40123. Other lines are skipped, and if the
            // child ends without printing such a line port_ stays 0.
            if (std::sscanf(line, "Serving HTTP on 127.0.0.1 port %d", &port_) == 1) break;
        }
    }
    ~HttpServer() {
        // The test for a positive id matters, since kill with -1 would signal every process this
        // user may signal. waitpid then collects the child so that no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // Closed after the child is gone, so that the server does not write its request log into a
        // pipe without a reader.
        if (out_) std::fclose(out_);
    }
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int port_ = 0;
};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class UrlSource : public MediaFixture {};

TEST_F(UrlSource, StreamArrivesByteForByteAndIsSplitByTheDemultiplexer) {
    const std::string ts = transportStream();
    HttpServer server(ts.substr(0, ts.rfind('/')));  // the folder holding the stream
    ASSERT_GT(server.port(), 0);

    auto graph = FilterGraph::create();
    Ref<Filter> source;
    ASSERT_EQ(graph->addSourceFilter(server.url(baseName(ts)), "Web", &source), S_OK);
    EXPECT_EQ(source->friendlyName(), "File Source (URL)");
    MediaType mt;
    std::string url;
    ASSERT_EQ(queryInterface<FileSourceFilter>(source)->getCurFile(&url, &mt), S_OK);
    EXPECT_EQ(url, server.url(baseName(ts)));
    EXPECT_EQ(mt.subType, MEDIASUBTYPE_MPEG2_TRANSPORT) << "known by the name's extension";

    // Source -> tee -> file writer, and tee -> demultiplexer -> video decoder -> file writer.
    Ref<Filter> tee, copy, demux, pictures;
    ASSERT_EQ(createFilterByName("Infinite Pin Tee Filter", &tee), S_OK);
    ASSERT_EQ(createFilterByName("MPEG-2 Demultiplexer", &demux), S_OK);
    ASSERT_EQ(createFilter(CLSID_FileWriter, &copy), S_OK);
    ASSERT_EQ(createFilter(CLSID_FileWriter, &pictures), S_OK);
    const std::string copyPath = tmpPath("copy.ts"), videoPath = tmpPath("video.m2v");
    ASSERT_EQ(queryInterface<FileSinkFilter>(copy)->setFileName(copyPath, nullptr), S_OK);
    ASSERT_EQ(queryInterface<FileSinkFilter>(pictures)->setFileName(videoPath, nullptr), S_OK);
    // The source is not in this list because addSourceFilter already put it in the graph.
    for (auto& [f, n] : std::vector<std::pair<Ref<Filter>, const char*>>{
             {tee, "Tee"}, {demux, "Demux"}, {copy, "Copy"}, {pictures, "Pictures"}})
        ASSERT_EQ(graph->addFilter(f, n), S_OK);
    ASSERT_EQ(graph->connectDirect(source->findPin("Output").get(), tee->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph->connectDirect(tee->findPin("Output1").get(), copy->pins().front().get()), S_OK);
    ASSERT_EQ(graph->connectDirect(tee->findPin("Output2").get(), demux->findPin("MPEG-2 Stream").get()), S_OK);
    Ref<Pin> vpin;
    auto dmx = queryInterface<Mpeg2Demultiplexer>(demux);
    // The pin has to exist before a stream can be mapped to it, and mapStream finds it by name, so
    // "Video" must be the same in both calls.
    ASSERT_EQ(dmx->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video", &vpin), S_OK);
    ASSERT_EQ(dmx->mapStream("Video", 0x100), S_OK);
    ASSERT_EQ(graph->connectDirect(vpin.get(), pictures->pins().front().get()), S_OK);

    // A success code other than S_OK is accepted here, because a graph may still be on its way to
    // running when run returns.
    ASSERT_FALSE(failed(graph->run()));
    int32_t code = 0;
    ASSERT_EQ(graph->waitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The graph is stopped before the files are read back, so that the writers are done with them.
    ASSERT_EQ(graph->stop(), S_OK);
    auto original = readFile(ts), copied = readFile(copyPath), video = readFile(videoPath);
    ASSERT_TRUE(original && copied && video);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the whole
    // contents.
    EXPECT_TRUE(*original == *copied) << "copy of " << copied->size() << " bytes, source " << original->size();
    ASSERT_GE(video->size(), 4u);
    // The length 4 is needed: the literal starts with a zero byte and would otherwise make an
    // empty string.
    EXPECT_EQ(video->substr(0, 4), std::string("\x00\x00\x01\xB3", 4)) << "the picture stream starts with a sequence header";
    std::remove(copyPath.c_str());
    std::remove(videoPath.c_str());
}

TEST_F(UrlSource, MissingDocumentAbortsTheGraphAndBadAddressesAreRefused) {
    HttpServer server(media_test::tempFolder());
    ASSERT_GT(server.port(), 0);
    auto graph = FilterGraph::create();
    Ref<Filter> source, writer;
    ASSERT_EQ(graph->addSourceFilter(server.url("no-such-file.ts"), "Web", &source), S_OK);
    ASSERT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
    const std::string out = tmpPath("none.ts");
    ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(out, nullptr), S_OK);
    ASSERT_EQ(graph->addFilter(writer, "Copy"), S_OK);
    ASSERT_EQ(graph->connectDirect(source->findPin("Output").get(), writer->pins().front().get()), S_OK);
    graph->run();
    int32_t code = 0;
    // S_OK says that the graph ended within the time, not that it ended well; how it ended is in
    // code.
    ASSERT_EQ(graph->waitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT) << "a 404 is a failure, never an empty success";
    graph->stop();
    std::remove(out.c_str());

    Ref<Filter> f;
    ASSERT_EQ(createFilter(CLSID_URLReader, &f), S_OK);
    auto src = queryInterface<FileSourceFilter>(f);
    // Each address is unfit in its own way: another scheme, a local file, an unescaped space, and
    // a bare path without a scheme.
    for (const char* bad : {"ftp://127.0.0.1/x.ts", "file:///etc/passwd", "http://127.0.0.1/a b.ts", "/tmp/x.ts"})
        EXPECT_EQ(src->load(bad, nullptr), E_INVALIDARG) << bad;
}

} // namespace
