#pragma once
// The loopback stand-in of the music information service's cover search (DiscMeta's test
// peer), named by the profile as the web service while it runs.
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"

namespace music_test {

// The loopback stand-in of the music information service, answering from its control folder.
class CoverService {
public:
    explicit CoverService(const std::string& control) : control_(control) {
        plat::makeFolders(control_);
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!peer_.start(NDX_PYTHON3, {NDX_COVERART_PEER, control_}, o)) return;
        std::string out;
        bool eof = false;
        while (out.find('\n') == std::string::npos && !eof) out += peer_.readStdout(20000, &eof);
        if (!out.starts_with("PORT ")) return;
        base_ = "http://127.0.0.1:" + std::to_string(plat::leadingInt(out.substr(5)));
        plat::Profile().writeString("Settings", "WebServiceBase", base_);
    }
    ~CoverService() {
        peer_.terminate(500);
        plat::Profile().deleteEntry("Settings", "WebServiceBase");
    }
    bool ok() const { return !base_.empty(); }
    // The next answers: these addresses ("" an empty entry).
    void Answer(const std::vector<std::string>& urls) {
        std::string items;
        for (const std::string& u : urls) items += "<string>" + u + "</string>";
        const std::string ns = base_ + "/VurerEduz/";
        plat::writeFileAtomic(plat::joinPath(control_, "status"), "200");
        plat::writeFileAtomic(plat::joinPath(control_, "reply.xml"),
                              "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                              "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                              "<GetCDCoverImagesResponse xmlns=\"" + ns + "\"><GetCDCoverImagesResult>" + items +
                                  "</GetCDCoverImagesResult></GetCDCoverImagesResponse></soap:Body></soap:Envelope>");
    }
    std::string LastRequest() const { return plat::readFile(plat::joinPath(control_, "request.xml")).value_or(""); }

private:
    std::string control_, base_;
    plat::Process peer_;
};

}  // namespace music_test
