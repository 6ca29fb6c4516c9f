#pragma once
// Closed captions (line 21, CEA-608 channel 1): the caption decoder that turns caption
// byte pairs into a picture of the captions for a renderer's second stream, and the
// decoder of the byte pairs by itself.
#include <array>
#include <cstdint>
#include <string>

#include "plat/media/filters.h"

namespace plat {

extern const Guid CLSID_Line21Decoder;  // "Line 21 Decoder"

constexpr int32_t AM_L21_CCSTATE_Off = 0;
constexpr int32_t AM_L21_CCSTATE_On = 1;

class Line21Decoder : public virtual Object {
public:
    // On: the captions are drawn; off: the output picture stays transparent.
    virtual HResult putServiceState(int32_t state) = 0;
    virtual HResult getServiceState(int32_t* state) = 0;
    // The captions on screen now, rows top to bottom joined by '\n' (also while off).
    virtual HResult getCaptionText(std::string* text) = 0;
};

// CEA-608 channel 1 of field 1: pop-on, roll-up and paint-on captions with preamble
// addresses, backspace, carriage return and the erase commands; bytes with a bad parity
// bit are dropped, a control code repeated in the next pair is taken once.
class Cea608Decoder {
public:
    static constexpr int kRows = 15;
    static constexpr int kColumns = 32;
    using Screen = std::array<std::string, kRows>;  // each row kColumns characters, ' ' empty

    Cea608Decoder();
    // One byte pair with its parity bits; true when what is shown changed.
    bool feed(uint8_t b1, uint8_t b2);
    const Screen& shown() const { return shown_; }
    // The shown rows that hold text, trimmed, joined by '\n'.
    std::string text() const;
    // A byte with its odd-parity bit set (for writers of caption data).
    static uint8_t withParity(uint8_t b);

private:
    enum class Mode { PopOn, RollUp, PaintOn };
    void put(char c);
    void carriageReturn();
    static void clear(Screen& s);
    Screen& target() { return mode_ == Mode::PopOn ? hidden_ : shown_; }

    Screen shown_, hidden_;
    Mode mode_ = Mode::PopOn;
    int row_ = kRows - 1, col_ = 0, rollRows_ = 2;
    uint16_t lastControl_ = 0;
    bool changed_ = false;
};

} // namespace plat
