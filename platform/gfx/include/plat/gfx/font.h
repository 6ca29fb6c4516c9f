#pragma once
// Fonts by face, height, weight and style. Faces the designs name that are not installed
// ("Arial", "Tahoma", "Verdana", ...) map to installed fonts of the same metrics or look.
#include <memory>
#include <string>
#include <string_view>

namespace plat {

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

struct FontSpec {
    std::string face;     // empty: the default face
    int height = 0;       // pixels; < 0: character height, > 0: cell height, 0: default (-13)
    int weight = FW_NORMAL;  // 100-900
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool operator==(const FontSpec&) const = default;
};

struct TextMetrics {
    int height = 0;            // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;   // height - character height
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
};

class Font {
public:
    Font();  // the default font (face "Arial", character height 13)
    explicit Font(const FontSpec& spec);
    ~Font();
    Font(const Font& o);
    Font& operator=(const Font& o);
    Font(Font&& o) noexcept;
    Font& operator=(Font&& o) noexcept;

    const FontSpec& spec() const;
    // The installed family actually used.
    std::string family() const;
    TextMetrics metrics() const;

    // The installed family a requested face maps to.
    static std::string mapFace(std::string_view face);

    // The process-wide font of a spec: made (with its metrics) on first use and kept for
    // the life of the process, so code that makes a font for every text it draws shares
    // one. Safe from any thread; the reference stays valid.
    static const Font& cached(const FontSpec& spec);

    struct Data;
    Data* data() const { return d_.get(); }

private:
    std::unique_ptr<Data> d_;
};

} // namespace plat
