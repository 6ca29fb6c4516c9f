#pragma once
// ffprobe's view of a media file, read by one run of it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ndx::test {

// The recordings (transport streams, ".tp") under a folder and its sub-folders.
inline std::vector<std::string> RecordingsUnder(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".tp") out.push_back(it->path().string());
    return out;
}

// Every entry ffprobe shows of a file's container, streams and programs, as its flat output
// names them: "format.duration", "streams.stream.0.codec_name", "programs.program.0.tags.
// service_name". Each run of ffprobe loads some two hundred libraries (about half a second
// of processor time), so a test that wants several properties of a file probes it once and
// reads them all from the one result. extra adds options: "-count_packets" or
// "-count_frames" (each stream's nb_read_packets / nb_read_frames: reads the whole file),
// "-f dv" (the container, where ffprobe would not guess it).
class MediaProbe {
public:
    explicit MediaProbe(const std::string& path, const std::string& extra = "") {
        std::string quoted = "'";
        for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        const std::string cmd =
            "ffprobe -v error " + extra + " -show_format -show_streams -show_programs -of flat " + quoted + " 2>/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text_.append(buf, n);
        ::pclose(p);
        for (size_t at = 0; at < text_.size();) {
            size_t end = text_.find('\n', at);
            if (end == std::string::npos) end = text_.size();
            add(text_.substr(at, end - at));
            at = end + 1;
        }
    }

    // The entry of that key ("" when the file has none).
    std::string operator[](const std::string& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return entries_.count(key) != 0; }
    const std::map<std::string, std::string>& entries() const { return entries_; }
    // ffprobe's whole output, for a failure's message.
    const std::string& text() const { return text_; }

    // The number of streams of the file (not counting those listed again under programs).
    int streams() const {
        int n = 0;
        while (has(streamKey(n, "index"))) ++n;
        return n;
    }
    // The key's name of the nth item of a list whose entry by is that value: item(
    // "programs.program", "program_num", "4164") is "programs.program.1." where the second
    // program has that number ("" when none has).
    std::string item(const std::string& list, const std::string& by, const std::string& value, int nth = 0) const {
        for (int i = 0; has(list + "." + std::to_string(i) + "." + by); ++i) {
            const std::string at = list + "." + std::to_string(i) + ".";
            if ((*this)[at + by] == value && nth-- == 0) return at;
        }
        return std::string();
    }
    // The entry key of the nth stream of a type ("video", "audio", "subtitle", "data"), as
    // "-select_streams v:n" picks it ("" when there is none).
    std::string stream(const std::string& type, const std::string& key, int nth = 0) const {
        const std::string at = item("streams.stream", "codec_type", type, nth);
        return at.empty() ? std::string() : (*this)[at + key];
    }
    // The entry key of the first stream with that codec ("" when there is none).
    std::string codecStream(const std::string& codec, const std::string& key) const {
        const std::string at = item("streams.stream", "codec_name", codec);
        return at.empty() ? std::string() : (*this)[at + key];
    }
    // The key of each item of a list in order, a line each: each("programs.program",
    // "program_id") is "4164\n4165\n" where the file has those two programs.
    std::string each(const std::string& list, const std::string& key) const {
        std::string out;
        for (int i = 0; has(list + "." + std::to_string(i) + "." + key); ++i)
            out += (*this)[list + "." + std::to_string(i) + "." + key] + "\n";
        return out;
    }
    // The streams' kinds in their order, a line each ("video\naudio\n").
    std::string streamTypes() const { return each("streams.stream", "codec_type"); }
    // The container's length in seconds (-1 when it tells none).
    double duration() const {
        const std::string d = (*this)["format.duration"];
        return d.empty() || d == "N/A" ? -1.0 : std::atof(d.c_str());
    }

    static std::string streamKey(int index, const std::string& key) {
        return "streams.stream." + std::to_string(index) + "." + key;
    }

private:
    // One line of the flat output: key=value, a text value quoted with backslash escapes.
    void add(const std::string& line) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return;
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
            std::string plain;
            for (size_t i = 1; i + 1 < v.size(); ++i) {
                if (v[i] == '\\' && i + 2 < v.size()) ++i;
                plain += v[i];
            }
            v = plain;
        }
        entries_[line.substr(0, eq)] = v;
    }

    std::string text_;
    std::map<std::string, std::string> entries_;
};

}  // namespace ndx::test
