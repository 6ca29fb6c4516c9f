// VirtualDrive: the virtual-drive tool's stand-in (README.md).
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"

namespace {

struct Result {
    bool ok = false;
    std::string out;
};

// udisksctl with args; its standard output (and error) as text.
Result Udisks(const std::vector<std::string>& args) {
    plat::Process p;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    opt.captureStderr = true;
    std::vector<std::string> all = args;
    all.push_back("--no-user-interaction");
    Result r;
    if (!p.start("udisksctl", all, opt)) {
        r.out = "udisksctl cannot be started";
        return r;
    }
    bool outEof = false, errEof = false;
    std::string err;
    // udisks waits up to its own limits; the tool's caller waits for the tool.
    while (!outEof || !errEof) {
        if (!outEof) r.out += p.readStdout(500, &outEof);
        if (!errEof) err += p.readStderr(outEof ? 500 : 0, &errEof);
    }
    p.wait(-1);
    r.ok = p.exitCode() == 0;
    if (!r.ok) r.out += err;
    return r;
}

std::string NoteFile(const std::string& drive) { return plat::runtimeFolder() + "/virtualdrive/" + drive; }

// The device ("/dev/loop3") a udisksctl line names after `word`, cut at the end of the path.
std::string PathAfter(const std::string& text, const std::string& word) {
    const size_t at = text.find(word);
    if (at == std::string::npos) return {};
    size_t b = at + word.size();
    size_t e = b;
    while (e < text.size() && text[e] != '\n') ++e;
    std::string path = plat::trim(text.substr(b, e - b));
    if (!path.empty() && path.back() == '.') path.pop_back();
    return path;
}

// The device line of a drive mounted through FUSE (no loop device behind it).
constexpr const char* kFuseDevice = "fuseiso";

std::string FusePoint(const std::string& drive) { return plat::runtimeFolder() + "/virtualdrive/drive-" + drive; }

// Runs program with args (its output and errors go to the tool's); true when it ended with 0.
// fusermount is fusermount3 where only FUSE 3 is installed.
bool RunTool(const std::string& program, const std::vector<std::string>& args) {
    plat::Process p;
    if (!p.start(program, args) && !(program == "fusermount" && p.start("fusermount3", args))) {
        std::fprintf(stderr, "VirtualDrive: %s cannot be started\n", program.c_str());
        return false;
    }
    p.wait(-1);
    return p.exitCode() == 0;
}

// Whether the kernel may read ISO 9660 from a loop device: the file system is known, or its
// module is there to be loaded on first use.
bool KernelReadsIso() {
    if (plat::readFile("/proc/filesystems").value_or("").find("iso9660") != std::string::npos) return true;
    struct utsname u {};
    if (::uname(&u) != 0) return false;
    return plat::folderExists(std::string("/lib/modules/") + u.release + "/kernel/fs/isofs");
}

// FUSE option text with its separators escaped.
std::string FuseOptionValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ',' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A path as the mount table writes it (blanks and backslashes as octal escapes).
std::string MountTableField(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char code[5];
            std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

bool ValidDrive(const std::string& drive) {
    if (drive.empty() || drive.size() > 3) return false;
    for (char c : drive)
        if (c < '0' || c > '9') return false;
    return true;
}

bool Unmount(const std::string& drive) {
    const std::optional<std::string> text = plat::readFile(NoteFile(drive));
    if (!text) return true;  // nothing mounted there
    const std::string& note = *text;
    const std::vector<std::string> lines = plat::split(note, '\n');
    const std::string device = lines.empty() ? std::string() : plat::trim(lines[0]);
    bool ok = true;
    if (device == kFuseDevice) {
        const std::string point = lines.size() > 1 ? plat::trim(lines[1]) : std::string();
        if (!point.empty()) {
            if (!RunTool("fusermount", {"-u", "-q", point})) {
                // Still mounted (busy): the note stays so that the drive can be unmounted later.
                if (plat::readFile("/proc/self/mounts").value_or("").find(" " + MountTableField(point) + " ") !=
                    std::string::npos) {
                    std::fprintf(stderr, "VirtualDrive: %s cannot be unmounted\n", point.c_str());
                    return false;
                }
            }
            ::rmdir(point.c_str());
        }
    } else if (!device.empty()) {
        Udisks({"unmount", "-b", device});
        const Result del = Udisks({"loop-delete", "-b", device});
        if (!del.ok) {
            std::fprintf(stderr, "VirtualDrive: %s", del.out.c_str());
            ok = false;
        }
    }
    plat::removeFile(NoteFile(drive));
    return ok;
}

bool NoteDrive(const std::string& drive, const std::string& device, const std::string& point) {
    plat::makeFolders(plat::runtimeFolder() + "/virtualdrive", 0700);
    if (!plat::writeFileAtomic(NoteFile(drive), device + "\n" + point + "\n", 0600)) {
        std::fprintf(stderr, "VirtualDrive: drive %s cannot be noted\n", drive.c_str());
        return false;
    }
    return true;
}

// A read-only loop device through udisks, mounted by udisks.
bool MountLoop(const std::string& drive, const std::string& image) {
    const Result setup = Udisks({"loop-setup", "-r", "-f", image});
    const std::string device = PathAfter(setup.out, " as ");
    if (!setup.ok || device.empty()) {
        std::fprintf(stderr, "VirtualDrive: %s", setup.out.c_str());
        if (!device.empty()) Udisks({"loop-delete", "-b", device});
        return false;
    }
    const Result mount = Udisks({"mount", "-b", device, "-o", "ro"});
    const std::string point = PathAfter(mount.out, " at ");
    if (!mount.ok || point.empty()) {
        std::fprintf(stderr, "VirtualDrive: %s", mount.out.c_str());
        Udisks({"loop-delete", "-b", device});
        return false;
    }
    if (!NoteDrive(drive, device, point)) {
        Udisks({"unmount", "-b", device});
        Udisks({"loop-delete", "-b", device});
        return false;
    }
    return true;
}

// The image read by fuseiso in user space, on a mount point in the runtime folder; the
// mounted file system names the image as its source.
bool MountFuse(const std::string& drive, const std::string& image) {
    const std::string point = FusePoint(drive);
    if (!plat::makeFolders(point, 0700)) {
        std::fprintf(stderr, "VirtualDrive: no mount point %s\n", point.c_str());
        return false;
    }
    if (!RunTool("fuseiso", {"-n", image, point, "-o", "ro,subtype=fuseiso,fsname=" + FuseOptionValue(image)})) {
        std::fprintf(stderr, "VirtualDrive: fuseiso did not mount %s\n", image.c_str());
        ::rmdir(point.c_str());
        return false;
    }
    if (!NoteDrive(drive, kFuseDevice, point)) {
        RunTool("fusermount", {"-u", "-q", point});
        ::rmdir(point.c_str());
        return false;
    }
    return true;
}

int Mount(const std::string& drive, const std::string& image) {
    if (!plat::fileExists(image)) {
        std::fprintf(stderr, "VirtualDrive: no image %s\n", image.c_str());
        return 1;
    }
    Unmount(drive);
    if (plat::fileExists(NoteFile(drive))) {
        // The drive's image is still mounted (busy): another is not stacked over it.
        std::fprintf(stderr, "VirtualDrive: drive %s still holds its image\n", drive.c_str());
        return 1;
    }
    // Where the kernel cannot read the image (or udisks cannot mount it), FUSE can.
    if (KernelReadsIso() && MountLoop(drive, image)) return 0;
    return MountFuse(drive, image) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "-mount") {
        std::string drive = args[1], image;
        if (const size_t comma = drive.find(','); comma != std::string::npos) {
            image = drive.substr(comma + 1);
            drive = drive.substr(0, comma);
        } else if (args.size() >= 3) {
            image = args[2];
        }
        // The image as the tool's command line quotes it.
        if (image.size() >= 2 && image.front() == '"' && image.back() == '"') image = image.substr(1, image.size() - 2);
        drive = plat::trim(drive);
        if (!ValidDrive(drive) || image.empty()) return 2;
        return Mount(drive, image);
    }
    if (args.size() == 2 && args[0] == "-unmount") {
        const std::string drive = plat::trim(args[1]);
        if (!ValidDrive(drive)) return 2;
        return Unmount(drive) ? 0 : 1;
    }
    std::fprintf(stderr, "VirtualDrive: -mount N,\"image\" | -unmount N\n");
    return 2;
}
