/*
 * Loads and saves the settings and learned codes of an infrared device as one XML file, named
 * after the plugin library it belongs to. Loading takes the settings and codes from the file and
 * leaves the other device fields alone. Saving builds the text by hand in Latin-1 and replaces the
 * file under a lock.
 */
#include "store/irdevice.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

namespace {
int IntOf(std::string_view s) { return static_cast<int>(plat::leadingInt(s)); }
} // namespace

std::string IRDeviceStem(const std::string& libraryPath) {
    size_t slash = libraryPath.rfind('\\');
    if (slash == std::string::npos) slash = libraryPath.rfind('/');
    std::string name = slash == std::string::npos ? libraryPath : libraryPath.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return name;
}

// Creates the folder as well, so the returned path can be written to at once.
std::string IRDeviceFilePath(const std::string& dataFolder, const std::string& libraryPath) {
    const std::string folder = plat::joinPath(dataFolder, "Plugins/IR");
    plat::makeFolders(folder);
    return plat::joinPath(folder, IRDeviceStem(libraryPath) + ".xml");
}

// On failure the device stays as it was, but codes is already empty.
bool LoadIRDevice(const std::string& path, CIRDevice& device, std::vector<CIRCommand>& codes) {
    codes.clear();
    // Working on a copy keeps fields the file does not supply. The values set next are the
    // defaults for attributes the file lacks.
    CIRDevice copy = device;
    copy.m_sData = {};
    copy.m_nDelay = 100;
    copy.m_nNoDouble = 0;
    plat::xml::Document doc;
    if (!plat::fileExists(path) || !doc.load(path)) return false;
    const plat::xml::Node root = doc.documentElement();
    // Attribute names count from 1 and the array from 0: "data1" goes to m_sData[0] and "data6" to
    // m_sData[5].
    for (int i = 0; i < 6; ++i)
        if (auto v = root.attribute("data" + std::to_string(i + 1))) copy.m_sData[size_t(i)] = *v;
    if (auto v = root.attribute("delay")) copy.m_nDelay = IntOf(*v);
    if (auto v = root.attribute("nodouble")) copy.m_nNoDouble = IntOf(*v);
    device = std::move(copy);
    for (const plat::xml::Node& c : root.childElements("code")) {
        CIRCommand code;
        code.m_nId = IntOf(c.attributeOr("id"));
        code.m_nType = IntOf(c.attributeOr("type"));
        code.m_sData = c.attributeOr("data");
        code.m_sIR = c.attributeOr("ir");
        code.m_nExData = IntOf(c.attributeOr("exdata"));
        codes.push_back(std::move(code));
    }
    return true;
}

// Delay and noDouble are taken from the parameters, not from the device record, so a caller must
// pass the values it wants kept.
std::string IRDeviceText(const CIRDevice& device, const std::vector<CIRCommand>& codes, int delay, bool noDouble) {
    using plat::xml::escape;
    std::string text = std::string(plat::xml::kLatin1Declaration) + "\r\n";
    text += "<irdevice name=\"" + escape(device.m_sId) + "\" desc=\"" + escape(device.m_sDesc) + "\"";
    for (size_t i = 0; i < 6; ++i) text += " data" + std::to_string(i + 1) + "=\"" + escape(device.m_sData[i]) + "\"";
    text += plat::strprintf(" delay=\"%d\" nodouble=\"%d\">\r\n", delay, noDouble ? 1 : 0);
    for (const CIRCommand& c : codes)
        text += plat::strprintf("\t<code id=\"%d\" type=\"%d\" data=\"", c.m_nId, c.m_nType) + escape(c.m_sData) +
                "\" ir=\"" + escape(c.m_sIR) + plat::strprintf("\" exdata=\"%d\"/>\r\n", c.m_nExData);
    text += "</irdevice>\r\n";
    // The declaration on the first line names Latin-1, so the joined text has to be converted to
    // match before it is written.
    return plat::xml::encodeLatin1Escaped(text);
}

bool SaveIRDevice(const std::string& path, const CIRDevice& device, const std::vector<CIRCommand>& codes, int delay,
                  bool noDouble) {
    // Other programs read the file: it is replaced whole, under its lock.
    plat::FileLock lock(path + ".lock");
    return plat::writeFileAtomic(path, IRDeviceText(device, codes, delay, noDouble));
}
