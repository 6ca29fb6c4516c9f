#pragma once
// A private message bus (dbus-daemon) for the sleep-lock tests, optionally with the
// stand-in session manager owning org.freedesktop.login1 on it.
#include <memory>
#include <string>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"

class PrivateBus {
public:
    // folder: where the bus keeps its configuration and socket.
    bool Start(const std::string& folder) {
        const std::string config = plat::joinPath(folder, "bus.conf");
        if (!plat::makeFolders(folder) ||
            !plat::writeFileAtomic(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                           "<busconfig><type>session</type><listen>unix:dir=" +
                                               folder +
                                               "</listen><auth>EXTERNAL</auth>"
                                               "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                               "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                                               "</busconfig>\n"))
            return false;
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
                           o))
            return false;
        address_ = ReadLine(daemon_);
        return !address_.empty();
    }
    // Starts the stand-in session manager; true once it owns its name.
    bool StartLogind() {
        plat::ProcessOptions o;
        o.captureStdout = true;
        logind_ = std::make_unique<plat::Process>();
        return logind_->start(Program(), {"serve", address_}, o) && ReadLine(*logind_) == "ready";
    }
    void StopLogind() {
        if (logind_)
            logind_->terminate(1000);
        logind_.reset();
    }
    // The sleep locks handed out and still held; -1 when the manager does not answer.
    int Inhibitors() const {
        plat::ProcessOptions o;
        o.captureStdout = true;
        plat::Process p;
        if (!p.start(Program(), {"count", address_}, o))
            return -1;
        const std::string n = ReadLine(p);
        p.wait(5000);
        return n.empty() || p.exitCode() != 0 ? -1 : std::stoi(n);
    }
    // "sleep=N idle=N hint=0|1 saver=N" as the stand-in tells it; empty when it does not answer.
    std::string State() const {
        plat::ProcessOptions o;
        o.captureStdout = true;
        plat::Process p;
        if (!p.start(Program(), {"state", address_}, o))
            return {};
        const std::string s = ReadLine(p);
        p.wait(5000);
        return p.exitCode() != 0 ? std::string() : s;
    }
    // The power calls the stand-in took since the last question, one a line.
    std::string Calls() const {
        plat::ProcessOptions o;
        o.captureStdout = true;
        plat::Process p;
        if (!p.start(Program(), {"calls", address_}, o))
            return "?";
        std::string out;
        for (int i = 0; i < 100; ++i) {
            bool eof = false;
            out += p.readStdout(100, &eof);
            if (eof)
                break;
        }
        p.wait(5000);
        return p.exitCode() != 0 ? std::string("?") : out;
    }
    const std::string& Address() const { return address_; }
    ~PrivateBus() {
        StopLogind();
        daemon_.terminate(1000);
    }

private:
    static std::string Program() { return std::string(NDX_TEST_BIN_DIR) + "/ndx-fake-logind"; }
    static std::string ReadLine(plat::Process& p) {
        std::string out;
        for (int i = 0; i < 100 && out.find('\n') == std::string::npos; ++i) {
            bool eof = false;
            out += p.readStdout(100, &eof);
            if (eof)
                break;
        }
        const size_t nl = out.find('\n');
        return nl == std::string::npos ? std::string() : out.substr(0, nl);
    }
    plat::Process daemon_;
    std::unique_ptr<plat::Process> logind_;
    std::string address_;
};
